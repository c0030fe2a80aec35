// lucentra end to end: the real program, the real plug-in, real files; the
// printed PDF measured on pdftoppm's rendering.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host_test_util.h"
#include "pw/registry.h"
#include "pw/spool.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;
using samples::Raster;

namespace {

const std::string kLucentra = std::string(PW_BIN_DIR) + "/lucentra";

// A gray rendering of one PDF page.
struct Rendering {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }

    // Bounding box of the pixels darker than `below`: x0, y0, x1, y1 (exclusive).
    std::array<int, 4> box(int below) const {
        std::array<int, 4> b{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) < below)
                    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x + 1),
                    b[3] = std::max(b[3], y + 1);
        return b;
    }
};

// Page `page` of a printed raster file (PNG or TIFF) as gray, at its own pixels.
Rendering read_printed(const std::string& file, int page = 0) {
    Rendering r;
    std::shared_ptr<const ImageFile> image = open_image(file);
    const PageInfo& info = image->page(page);
    std::vector<uint8_t> all = read_page(*image, page);
    r.width = info.width, r.height = info.height;
    r.pixels.resize((size_t)r.width * r.height);
    for (size_t i = 0; i < r.pixels.size(); ++i) {
        const uint8_t* p = &all[i * info.channels];
        r.pixels[i] = info.channels == 3 ? (uint8_t)((p[0] + p[1] + p[2]) / 3) : p[0];
    }
    return r;
}

// A black scan of `inches_w` x `inches_h` at `dpi`, gray.
std::string black_scan(const TempDir& dir, const std::string& name, double inches_w, double inches_h, int dpi) {
    samples::PngOptions o;
    o.dpi = dpi;
    std::string path = dir.file(name);
    samples::write_png(path, Raster((int)(inches_w * dpi), (int)(inches_h * dpi), 1, 8), o);
    return path;
}

Rendering render(const std::string& pdf, int page, int dpi, const std::string& scratch) {
    std::string prefix = scratch + "/render";
    shell("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
          std::to_string(page) + " " + pdf + " " + prefix);
    std::string pgm = slurp(prefix + ".pgm");
    Rendering r;
    std::istringstream in(pgm);
    std::string magic;
    int maxval = 0;
    in >> magic >> r.width >> r.height >> maxval;
    in.get();
    if (magic != "P5" || r.width <= 0) return r;
    r.pixels.resize((size_t)r.width * r.height);
    in.read(reinterpret_cast<char*>(r.pixels.data()), (std::streamsize)r.pixels.size());
    return r;
}

int pdf_pages(const std::string& pdf) { return std::atoi(shell("qpdf --show-npages " + pdf).c_str()); }

bool qpdf_check(const std::string& pdf) {
    int status = -1;
    shell("qpdf --check " + pdf, &status);
    return status == 0;
}

class PrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Printers, paper and registry of our own: Letter paper, an empty hive.
        config_ = new TempDir();
        setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
        setenv("LC_PAPER", "en_US.UTF-8", 1);
        setenv("PAPERSIZE", "letter", 1);  // whatever /etc/papersize says
        unsetenv("LC_ALL");
    }
    static void TearDownTestSuite() {
        delete config_;
        config_ = nullptr;
    }

    RunResult lucentra(std::vector<std::string> args,
                 const std::function<void(pid_t, const std::string&)>& while_running = {}) {
        args.insert(args.begin(), kLucentra);
        return run_program(args, {{"XDG_CONFIG_HOME", config_->path()}, {"LC_PAPER", "en_US.UTF-8"}, {"PAPERSIZE", "letter"}}, dir_.path(),
                           while_running);
    }

    // The PDF printer as the platform describes it (paper, printable area).
    static const PW_PRINTER_INFO& pdf_printer() {
        static PW_PRINTER_INFO info = [] {
            for (const auto& p : pw_list_printers())
                if (p.name == "PDF") return p;
            return PW_PRINTER_INFO{};
        }();
        return info;
    }

    // A 300-dpi Letter colour scan: reddish all over, with a black inch square
    // whose corner is one inch from the top left, and a white one in the middle
    // (the destination stretches the range of tones present to black..white).
    std::string letter_scan() {
        Raster r(2550, 3300, 3, 8);
        for (int y = 0; y < 3300; ++y)
            for (int x = 0; x < 2550; ++x) {
                bool mark = x >= 300 && x < 600 && y >= 300 && y < 600;
                bool white = x >= 1200 && x < 1500 && y >= 1500 && y < 1800;
                uint8_t* p = r.row(y) + 3 * x;
                p[0] = mark ? 0 : white ? 255 : 200, p[1] = mark ? 0 : white ? 255 : 80,
                p[2] = mark ? 0 : white ? 255 : 80;
            }
        samples::PngOptions o;
        o.colour_type = 2;
        o.dpi = 300;
        std::string path = dir_.file("letter.png");
        samples::write_png(path, r, o);
        return path;
    }

    static TempDir* config_;
    TempDir dir_;
};
TempDir* PrintTest::config_ = nullptr;

}  // namespace

TEST_F(PrintTest, LetterScanLandsWhereItsScaleSays) {
    const PW_PRINTER_INFO& printer = pdf_printer();
    ASSERT_EQ(printer.paper, "Letter");
    const std::string scan = letter_scan();
    const int dpi = 72;
    auto px = [&](int hundredths_mm) { return hundredths_mm / 2540.0 * dpi; };
    const double left = px(printer.printable_left), top = px(printer.printable_top);
    const double width = px(printer.printable_width), height = px(printer.printable_height);
    const double fit = std::min(width / (8.5 * dpi), height / (11.0 * dpi));

    struct Case {
        const char* scale;
        double factor;  // printed size / scanned size
    } cases[] = {{"actual", 1.0}, {"fit", fit}, {"50", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::string pdf = dir_.file(std::string("scan-") + c.scale + ".pdf");
        // At the module's own placement (the default for actual size).
        std::vector<std::string> args = {"print", scan, "--scale", c.scale, "--output", pdf};
        if (c.factor != 1.0) args.insert(args.end(), {"--position", "top-left"});
        RunResult run = lucentra(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Printed 1 page on \"PDF\": " + pdf + "\n");
        EXPECT_TRUE(qpdf_check(pdf));
        Rendering page = render(pdf, 1, dpi, dir_.path());
        ASSERT_GT(page.width, 0);
        // The scan starts at the printable area's corner; it is cut at the
        // printable area's edges (at actual size a Letter scan is larger).
        auto scan_box = page.box(200);
        EXPECT_NEAR(scan_box[0], left, 2);
        EXPECT_NEAR(scan_box[1], top, 2);
        EXPECT_NEAR(scan_box[2], std::min(left + width, left + 8.5 * dpi * c.factor), 2);
        EXPECT_NEAR(scan_box[3], std::min(top + height, top + 11 * dpi * c.factor), 2);
        // The inch square: one inch in, one inch wide, times the scale.
        auto mark = page.box(40);
        EXPECT_NEAR(mark[0], left + dpi * c.factor, 2);
        EXPECT_NEAR(mark[1], top + dpi * c.factor, 2);
        EXPECT_NEAR(mark[2] - mark[0], dpi * c.factor, 2);
        EXPECT_NEAR(mark[3] - mark[1], dpi * c.factor, 2);
    }
}

// Fitting on printers with fewer lines than dots per inch: each axis is counted
// at its own resolution, so the page fills the printable area (measured on the
// printed pixels) instead of printing at about half size.
TEST_F(PrintTest, FitFillsThePrintableAreaAtUnequalResolutions) {
    std::filesystem::create_directories(config_->file("pagewright"));
    std::ofstream(config_->file("pagewright/printers"))
        << "[Wide]\nkind = png\nresolutions = 1200x600\npaper = a6\nmargins = 0.25in\ncolour = no\n"
           "[Fax98]\nkind = fax\nresolutions = 204x98\npaper = a4\nmargins = 0\n";
    const std::string scan = black_scan(dir_, "letter.png", 8.5, 11, 100);
    struct Case {
        const char* printer;
        const char* output;   // given to --output
        const char* printed;  // the file holding page 1
    } cases[] = {{"Wide", "wide.png", "wide-1.png"}, {"Fax98", "fax98.tif", "fax98.tif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        PW_PRINTER_INFO printer;
        for (const auto& p : pw_list_printers())
            if (p.name == c.printer) printer = p;
        ASSERT_EQ(printer.name, c.printer);
        const double dx = printer.resolution.first, dy = printer.resolution.second;
        const double left = printer.printable_left / 2540.0 * dx, top = printer.printable_top / 2540.0 * dy;
        const double width = printer.printable_width / 2540.0, height = printer.printable_height / 2540.0;
        const double fit = std::min(width / 8.5, height / 11);

        // At the printable area's corner, where the module puts a page.
        RunResult run = lucentra({"print", scan, "--printer", c.printer, "--scale", "fit", "--position", "top-left",
                                  "--output", dir_.file(c.output)});
        ASSERT_EQ(run.status, 0) << run.err;
        auto box = read_printed(dir_.file(c.printed)).box(128);
        EXPECT_NEAR(box[0], left, 2);
        EXPECT_NEAR(box[1], top, 2);
        EXPECT_NEAR(box[2] - box[0], 8.5 * fit * dx, 3);
        EXPECT_NEAR(box[3] - box[1], 11 * fit * dy, 3);
        // One side fills the printable area to the device pixel.
        EXPECT_TRUE(std::abs(box[2] - box[0] - width * dx) <= 3 || std::abs(box[3] - box[1] - height * dy) <= 3);
    }
    std::filesystem::remove(config_->file("pagewright/printers"));
}

// A one-inch scan and a Letter scan in one fitted job: each page fills its own
// sheet, and the job needs no more memory than the Letter page alone.
TEST_F(PrintTest, FitFitsEveryPageToItsSheetInOnePagesMemory) {
    const std::string inch = black_scan(dir_, "inch.png", 1, 1, 300);
    const std::string letter = black_scan(dir_, "letter.png", 8.5, 11, 300);
    PW_PRINTER_INFO printer;
    for (const auto& p : pw_list_printers())
        if (p.name == "PNG") printer = p;
    const double dpi = printer.resolution.first;
    const double width = printer.printable_width / 2540.0 * dpi, height = printer.printable_height / 2540.0 * dpi;

    RunResult alone = lucentra({"print", letter, "--printer", "PNG", "--scale", "fit", "--output",
                                dir_.file("alone.png")});
    ASSERT_EQ(alone.status, 0) << alone.err;
    RunResult both = lucentra({"print", inch, letter, "--printer", "PNG", "--scale", "fit", "--output",
                               dir_.file("both.png")});
    ASSERT_EQ(both.status, 0) << both.err;

    auto square = read_printed(dir_.file("both-1.png")).box(128);
    const double side = std::min(width, height);
    EXPECT_NEAR(square[2] - square[0], side, 3);
    EXPECT_NEAR(square[3] - square[1], side, 3);
    auto page = read_printed(dir_.file("both-2.png")).box(128);
    const double fit = std::min(width / 8.5, height / 11);
    EXPECT_NEAR(page[2] - page[0], 8.5 * fit, 3);
    EXPECT_NEAR(page[3] - page[1], 11 * fit, 3);
    EXPECT_EQ(page, read_printed(dir_.file("alone-1.png")).box(128));
    EXPECT_LT(both.peak_rss_kb, alone.peak_rss_kb * 5 / 4 + 16 * 1024)
        << "one page alone " << alone.peak_rss_kb << " kB, both " << both.peak_rss_kb << " kB";
}

// A 300-dpi scan of `width` x `height` inches: white, a mid-gray border a tenth
// of an inch wide along its edges, and a black inch square one inch from its
// top-left corner.
std::string bordered_scan(const std::string& path, double width, double height) {
    const int w = (int)(width * 300), h = (int)(height * 300);
    Raster r(w, h, 1, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x < 30 || y < 30 || x >= w - 30 || y >= h - 30;
            const bool mark = x >= 300 && x < 600 && y >= 300 && y < 600;
            r.row(y)[x] = mark ? 0 : border ? 100 : 255;
        }
    samples::PngOptions o;
    o.dpi = 300;
    samples::write_png(path, r, o);
    return path;
}

TEST_F(PrintTest, PlacementModesOnA4AndLetter) {
    const std::string letter = bordered_scan(dir_.file("letter-border.png"), 8.5, 11);
    const std::string landscape = bordered_scan(dir_.file("landscape-border.png"), 11, 8.5);
    const double dpi = 72, margin = 0.25;  // the PDF printer's quarter-inch margins
    struct Case {
        const char* paper;  // "Letter" or "A4", given with --media
        std::string scan;
        const char* scale;
        bool turned;        // expected: printed across the paper
        bool centred;
    } cases[] = {
        {"Letter", letter, "auto", false, true},    {"A4", letter, "auto", false, true},
        {"A4", letter, "fill", false, true},        {"A4", letter, "actual", false, false},
        {"Letter", landscape, "auto", true, true},  {"Letter", landscape, "fill", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " " + c.scan + " " + c.scale);
        const bool a4 = std::string(c.paper) == "A4";
        const double paper_w = a4 ? 210 / 25.4 : 8.5, paper_h = a4 ? 297 / 25.4 : 11;
        const double area_w = paper_w - 2 * margin, area_h = paper_h - 2 * margin;
        const bool landscape_scan = c.scan == landscape;
        const double page_w = c.turned != landscape_scan ? 11 : 8.5, page_h = c.turned != landscape_scan ? 8.5 : 11;
        const double fit = std::min(area_w / page_w, area_h / page_h), fill = std::max(area_w / page_w, area_h / page_h);
        const double s = std::string(c.scale) == "fill" ? fill : std::string(c.scale) == "actual" ? 1 : fit;
        // The page on paper, inches from the paper's corner, and what of it shows.
        const double x0 = margin + (c.centred ? (area_w - page_w * s) / 2 : 0);
        const double y0 = margin + (c.centred ? (area_h - page_h * s) / 2 : 0);
        const double vx0 = std::max(x0, margin), vy0 = std::max(y0, margin);
        const double vx1 = std::min(x0 + page_w * s, margin + area_w), vy1 = std::min(y0 + page_h * s, margin + area_h);

        const std::string pdf = dir_.file(std::string("placed-") + c.paper + "-" + c.scale +
                                          (landscape_scan ? "-landscape" : "") + ".pdf");
        RunResult run = lucentra({"print", c.scan, "--scale", c.scale, "--media", c.paper, "--output", pdf});
        ASSERT_EQ(run.status, 0) << run.err;
        Rendering page = render(pdf, 1, (int)dpi, dir_.path());
        ASSERT_NEAR(page.width, paper_w * dpi, 1);
        auto box = page.box(160);  // border and mark
        EXPECT_NEAR(box[0], vx0 * dpi, 2);
        EXPECT_NEAR(box[1], vy0 * dpi, 2);
        EXPECT_NEAR(box[2], vx1 * dpi, 2);
        EXPECT_NEAR(box[3], vy1 * dpi, 2);
        // A side of the border shows unless cropping took it; cropping takes the
        // same from both sides.
        const int mid_x = (box[0] + box[2]) / 2, mid_y = (box[1] + box[3]) / 2;
        const double border = 0.1 * s, slack = 2 / dpi;
        auto border_shows = [&](double cut, int x, int y, const char* side) {
            if (std::abs(cut - border) < slack) return;  // too close to tell
            EXPECT_EQ(page.at(x, y) < 160, cut < border) << side << " cut " << cut;
        };
        border_shows(std::max(0.0, margin - x0), box[0] + 1, mid_y, "left");
        border_shows(std::max(0.0, x0 + page_w * s - margin - area_w), box[2] - 2, mid_y, "right");
        border_shows(std::max(0.0, margin - y0), mid_x, box[1] + 1, "top");
        border_shows(std::max(0.0, y0 + page_h * s - margin - area_h), mid_x, box[3] - 2, "bottom");
        // The black square, one inch in from the scan's top-left corner; turned
        // a quarter counter-clockwise, that corner is at the bottom left.
        auto mark = page.box(40);
        const double mx = x0 + 1 * s;
        const double my = c.turned ? y0 + (page_h - 2) * s : y0 + 1 * s;
        EXPECT_NEAR(mark[0], mx * dpi, 2);
        EXPECT_NEAR(mark[1], my * dpi, 2);
        EXPECT_NEAR(mark[2] - mark[0], s * dpi, 2);
    }
    // Portrait never turns: the landscape scan is fitted upright, smaller.
    const std::string pdf = dir_.file("upright.pdf");
    RunResult run = lucentra({"print", landscape, "--orientation", "portrait", "--output", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    auto box = render(pdf, 1, (int)dpi, dir_.path()).box(160);
    EXPECT_NEAR(box[2] - box[0], 8 * dpi, 2);
    EXPECT_NEAR(box[3] - box[1], 8 * 8.5 / 11 * dpi, 2);
}

TEST_F(PrintTest, MultiPageTiffsPrintOnePagePerTiffPage) {
    // Three gray pages (LZW, 100 dpi) and two bilevel fax pages (G4, 204 x 196).
    std::vector<samples::TiffPage> gray, fax;
    for (int p = 0; p < 3; ++p) {
        samples::TiffPage t;
        t.raster = Raster(850, 1100, 1, 8);
        for (size_t i = 0; i < t.raster.data.size(); ++i) t.raster.data[i] = (uint8_t)(i % 850 / 4 + p * 10);
        t.photometric = 1, t.compression = 5, t.xres = 100;
        gray.push_back(t);
    }
    for (int p = 0; p < 2; ++p) {
        samples::TiffPage t;
        t.raster = Raster(1728, 2156, 1, 1);
        for (int y = 100; y < 2000; ++y)  // black bars, 10 rows of every 40
            if (y % 40 < 10) std::fill(t.raster.row(y), t.raster.row(y) + 150, 0xFF);
        t.photometric = 0, t.compression = 4, t.xres = 204, t.yres = 196;
        fax.push_back(t);
    }
    samples::write_tiff(dir_.file("gray.tif"), gray);
    samples::write_tiff(dir_.file("fax.tif"), fax);

    for (auto [input, pages] : {std::pair{std::string("gray.tif"), 3}, {std::string("fax.tif"), 2}}) {
        SCOPED_TRACE(input);
        std::string pdf = dir_.file(input + ".pdf");
        RunResult run = lucentra({"print", dir_.file(input), "--scale", "actual", "--output", pdf});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(pdf_pages(pdf), pages);
        EXPECT_TRUE(qpdf_check(pdf));
    }
    // The fax's bars print square: 1200 dots of 204 dpi wide, 5.88 inches.
    Rendering page = render(dir_.file("fax.tif.pdf"), 2, 72, dir_.path());
    auto bars = page.box(128);
    EXPECT_NEAR((bars[2] - bars[0]) / 72.0, 1200 / 204.0, 0.05);
    EXPECT_NEAR((bars[3] - bars[1]) / 72.0, (1970 - 120) / 196.0, 0.05);  // rows 120 to 1969
}

TEST_F(PrintTest, FaxPrinterGetsOneBitPagesAsAG4Tiff) {
    std::string tif = dir_.file("out.tif");
    std::string log = dir_.file("log.jsonl");
    RunResult run = lucentra({"print", letter_scan(), "--printer", "Fax", "--output", tif, "--log", log});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string info = shell("tiffinfo " + tif);
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 204, 196"), std::string::npos) << info;
    // One-bit mode: the colour page was asked for one bit deep.
    EXPECT_NE(slurp(log).find("pixels wanted at 204 dpi, 1-bit"), std::string::npos);
    // The fax line's standard width, on Letter and on A4; a fax-width scan
    // comes back as wide as it went.
    EXPECT_NE(info.find("Image Width: 1728 Image Length: 2156"), std::string::npos) << info;
    std::vector<samples::TiffPage> fax(2);
    for (samples::TiffPage& t : fax) {
        t.raster = Raster(1728, 2156, 1, 1);
        std::fill(t.raster.row(1000), t.raster.row(1000) + 216, 0xFF);
        t.photometric = 0, t.compression = 4, t.xres = 204, t.yres = 196;
    }
    samples::write_tiff(dir_.file("fax-in.tif"), fax);
    const std::string a4 = dir_.file("a4.tif");
    run = lucentra({"print", dir_.file("fax-in.tif"), "--printer", "Fax", "--media", "A4", "--output", a4});
    ASSERT_EQ(run.status, 0) << run.err;
    info = shell("tiffinfo " + a4);
    size_t pages = 0;
    for (size_t at = info.find("Image Width: 1728 Image Length: 2292"); at != std::string::npos;
         at = info.find("Image Width: 1728 Image Length: 2292", at + 1))
        ++pages;
    EXPECT_EQ(pages, 2u) << info;
}

TEST_F(PrintTest, ModuleComesFromTheRegistrysProgramDir) {
    // A program folder elsewhere, holding the module the updater would install.
    std::string program_dir = dir_.file("Program Files");
    std::filesystem::create_directories(program_dir);
    std::filesystem::copy_file(std::string(PW_BIN_DIR) + "/pagewright.dst", program_dir + "/pagewright.dst");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velmora\\VL Lucentra LT\\Preferences", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "ProgramDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(program_dir.c_str()),
                             (DWORD)program_dir.size() + 1),
              ERROR_SUCCESS);

    RunResult version = lucentra({"--version"});
    EXPECT_EQ(version.status, 0) << version.out;
    EXPECT_NE(version.out.find(program_dir + "/pagewright.dst (from the registry ProgramDir)"), std::string::npos)
        << version.out;
    EXPECT_NE(version.out.find("2.0.0.1"), std::string::npos) << version.out;
    std::string pdf = dir_.file("from-copy.pdf");
    RunResult print = lucentra({"print", letter_scan(), "--output", pdf});
    EXPECT_EQ(print.status, 0) << print.err;

    // A ProgramDir without the module is a clear failure, not a silent fallback.
    std::filesystem::remove(program_dir + "/pagewright.dst");
    RunResult missing = lucentra({"print", letter_scan(), "--output", pdf + "2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot find the printer module " + program_dir), std::string::npos) << missing.err;
    RegDeleteValueA(key, "ProgramDir");
    RegCloseKey(key);
}

TEST_F(PrintTest, CtrlCStopsTheJobAndLeavesNoOutput) {
    std::string scan = letter_scan();
    std::vector<std::string> args = {"print"};
    for (int i = 0; i < 30; ++i) args.push_back(scan);
    std::string pdf = dir_.file("stopped.pdf");
    args.insert(args.end(), {"--output", pdf});
    bool sent = false;
    RunResult run = lucentra(args, [&](pid_t pid, const std::string& err_path) {
        // Wait until the first page is done, then press Ctrl-C.
        for (int i = 0; i < 600 && !sent; ++i) {
            if (slurp(err_path).find("page 2 of 30 (3%)") != std::string::npos) {
                kill(pid, SIGINT);
                sent = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_NE(run.err.find("stopped by the user"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(PrintTest, StandardStreamsCarryAScanThroughAPipe) {
    const std::string scan = letter_scan();
    const std::string env = "XDG_CONFIG_HOME=" + config_->path() + " PAPERSIZE=letter ";
    struct Case {
        std::string printer;
        std::string magic;  // the first bytes on standard output
    } cases[] = {{"PDF", "%PDF-"}, {"Fax", "II*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        const std::string out = dir_.file("piped-" + c.printer), err = dir_.file("piped-" + c.printer + ".err");
        int status = -1;
        shell("cat " + scan + " | " + env + kLucentra + " print - -o - -d " + c.printer + " 2>" + err + " | cat > " +
                  out,
              &status);
        EXPECT_EQ(status, 0);
        const std::string bytes = slurp(out), said = slurp(err);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << said;
        // Every message is on stderr, the result line too.
        EXPECT_NE(said.find("Printed 1 page on \"" + c.printer + "\": standard output"), std::string::npos) << said;
        if (c.printer == "PDF") {
            EXPECT_TRUE(qpdf_check(out));
            EXPECT_EQ(pdf_pages(out), 1);
        } else {
            EXPECT_NE(shell("tiffinfo " + out).find("CCITT Group 4"), std::string::npos);
        }
    }
    // No file named "-" was made.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
}

TEST_F(PrintTest, WithoutAnOutputEachRunWritesANewFileNamedAfterTheInput) {
    const std::string scan = letter_scan();  // letter.png
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string out;  // what the result line names
    } cases[] = {
        {{"print", scan}, {}, "\"PDF\": letter.pdf"},
        {{"print", scan}, {}, "\"PDF\": letter-1.pdf"},
        {{"print", scan, scan, "-d", "PNG"}, {}, "\"PNG\": letter-1.png, letter-2.png"},
        // The next PNG run keeps both pages of the first.
        {{"print", scan}, {{"PRINTER", "PNG"}}, "\"PNG\": letter-1-1.png"},
        {{"print", scan}, {{"LPDEST", "Fax"}, {"PRINTER", "PNG"}}, "\"Fax\": letter.tif"},
        {{"print", scan}, {{"PRINTER", "lp"}}, "\"PDF\": letter-2.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // Run in the test's folder: the new names are made in the current one.
        std::vector<std::string> args = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.path(), kLucentra};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::map<std::string, std::string> env = c.env;
        env["XDG_CONFIG_HOME"] = config_->path();
        env["PAPERSIZE"] = "letter";
        RunResult run = run_program(args, env, dir_.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const size_t n = std::count(c.args.begin(), c.args.end(), scan);
        EXPECT_EQ(run.out, "Printed " + std::to_string(n) + " page" + (n == 1 ? "" : "s") + " on " + c.out + "\n");
        // Every file the line names is there.
        std::string names = c.out.substr(c.out.find(": ") + 2);
        for (size_t at = 0; at != std::string::npos;) {
            size_t comma = names.find(", ", at);
            std::string name = names.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            EXPECT_TRUE(std::filesystem::exists(dir_.file(name))) << name;
            at = comma == std::string::npos ? comma : comma + 2;
        }
    }
}

TEST_F(PrintTest, CopiesAndPageRangesOfAFilePrinterAreItsPages) {
    const std::string scan = letter_scan();
    const std::string pdf = dir_.file("copies.pdf");
    // Pages 2 and 3 of four, twice, collated, on A5.
    RunResult run = lucentra({"print", scan, scan, scan, scan, "--pages", "2-3", "-n", "2", "--media", "A5",
                              "-t", "Minutes", "-o", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pdf_pages(pdf), 4);
    std::string info = shell("pdfinfo " + pdf);
    EXPECT_NE(info.find("Title:           Minutes"), std::string::npos) << info;
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(info.substr(info.find("Page size:") + 10).c_str(), "%lf x %lf", &w, &h), 2) << info;
    EXPECT_NEAR(w, 148 / 25.4 * 72, 0.5);  // A5
    EXPECT_NEAR(h, 210 / 25.4 * 72, 0.5);
}
