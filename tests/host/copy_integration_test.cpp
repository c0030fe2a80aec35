// lucentra copy end to end: the real program and plug-in, with SANE's `test`
// backend as the scanner (enabled for the child only, through a private
// SANE_CONFIG_DIR), its pages printed to the file printers and measured.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sane/sane.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "decode/image.h"
#include "host_test_util.h"
#include "run_program.h"

using namespace lucentra;
using namespace lucentra::test;

namespace {

const std::string kLucentra = std::string(PW_BIN_DIR) + "/lucentra";

struct Pixels {
    PageInfo info;
    std::vector<uint8_t> rows;
};

// Every pixel of an image file, through lucentra's own decoders (PNM, PNG, TIFF).
Pixels read_pixels(const std::string& path) {
    Pixels p;
    auto image = open_image(path);
    p.info = image->page(0);
    auto reader = image->open_rows(0);
    p.rows.resize(p.info.row_bytes() * p.info.height);
    for (int y = 0; y < p.info.height; ++y) reader->read(p.rows.data() + (size_t)y * p.info.row_bytes());
    return p;
}

// The lines lucentra wrote on its error stream, less the one saying that the
// scanner did not stop its scan: SANE's test backend now and then never
// finishes a cancel, and that line comes when the scanner is let go, before or
// after the error's. At most one such line, and then at most one other.
std::vector<std::string> without_hung_scan(const RunResult& run) {
    std::vector<std::string> lines = run.err_lines(), kept;
    for (const std::string& line : lines)
        if (line.find("did not stop its scan within") == std::string::npos) kept.push_back(line);
    if (kept.size() != lines.size()) {
        EXPECT_EQ(lines.size(), 2u) << run.err;
        EXPECT_EQ(kept.size(), 1u) << run.err;
    }
    return kept;
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test backend, enabled for our children only; /etc is left alone.
        std::filesystem::create_directories(sane_.path());
        std::ofstream(sane_.file("dll.conf")) << "test\n";
        std::filesystem::copy_file("/etc/sane.d/test.conf", sane_.file("test.conf"));
        env_ = {{"SANE_CONFIG_DIR", sane_.path()},
                {"XDG_CONFIG_HOME", config_.path()},
                {"LC_PAPER", "en_US.UTF-8"}};
        // SANE's test backend keeps its 64 KB read buffer whenever its reader
        // thread is cancelled (a stop, an error, and now and then the end of a
        // feeder), and sane_exit unloads it, so LeakSanitizer reports the block
        // from an unknown module that no suppression can name. In the sanitizer
        // build the copies run without leak checks; lucentra's own leaks are
        // checked by the print tests, which run the same job code.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env_["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    }

    RunResult lucentra(std::vector<std::string> args,
                       const std::function<void(pid_t, const std::string&)>& while_running = {}) {
        args.insert(args.begin(), kLucentra);
        return run_program(args, env_, dir_.path(), while_running);
    }

    // What scanimage alone scans with these options (a PNM file). Now and
    // then scanimage never ends: the test backend's reader thread, on its way
    // out, waits forever for a malloc lock that is never given back (seen in
    // three-pass scans, under load). The reference scan is a fixed picture,
    // so a scanimage that hangs is stopped and the scan taken again.
    std::string scanimage(const std::string& options, const std::string& name) {
        const std::string path = dir_.file(name);
        int status = -1;
        for (int attempt = 0; attempt < 3 && status != 0; ++attempt)
            shell("SANE_CONFIG_DIR=" + sane_.path() + " timeout -k 5 60 scanimage -d test:0 " + options +
                      " --format=pnm -o " + path,
                  &status);
        EXPECT_EQ(status, 0) << options;
        return path;
    }

    // The one image of a one-page PDF, as pdfimages writes it (PNM).
    std::string only_image(const std::string& pdf, const std::string& prefix) {
        std::string list = shell("pdfimages -list " + pdf);
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;  // two header lines, one image
        shell("pdfimages " + pdf + " " + dir_.file(prefix));
        for (const char* ext : {".ppm", ".pgm", ".pbm"})
            if (std::filesystem::exists(dir_.file(prefix + "-000" + ext))) return dir_.file(prefix + "-000" + ext);
        return "";
    }

    std::map<std::string, std::string> env_;
    TempDir dir_, config_, sane_;
};

}  // namespace

TEST_F(CopyTest, ScannersListsTheTestBackendWithWhatItOffers) {
    RunResult run = lucentra({"scanners"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected : {"test:0: Noname frontend-tester", "flatbed (Flatbed)",
                                 "adf (Automatic Document Feeder)", "color (Color)", "gray (Gray)",
                                 "lineart (1-bit gray)", "resolutions: 1 to 1200 dpi", "area: 200 x 200 mm"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// The colour pattern, printed at the size scanned: the PDF's one image is the
// scan's own pixels (what scanimage alone gives with the same settings, passed
// through at its resolution), and the page renders the pattern at that place
// and size.
TEST_F(CopyTest, ColourFlatbedCopyPrintsThePatternAtTheSizeScanned) {
    const std::string pdf = dir_.file("copy.pdf");
    // At the module's own placement: the top-left corner of the printable area.
    RunResult run = lucentra({"copy", "--area", "60x40", "--scan-res", "75", "--scan-set",
                              "test-picture=Color pattern", "--position", "top-left", "--output", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Printed 1 page on \"PDF\""), std::string::npos) << run.out;
    EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + pdf).c_str()), 1);

    Pixels scanned = read_pixels(scanimage("--mode Color --test-picture 'Color pattern' -x 60 -y 40 --resolution 75",
                                           "reference.pnm"));
    ASSERT_EQ(scanned.info.channels, 3);
    const std::string list = shell("pdfimages -list " + pdf);
    // Placed at 75 dpi: the page shows the 60 x 40 mm that were scanned.
    EXPECT_NE(list.find("image     " + std::to_string(scanned.info.width) + "   " +
                        std::to_string(scanned.info.height) + "  rgb     3   8  image  no         2  0    75    75"),
              std::string::npos)
        << list;
    Pixels printed = read_pixels(only_image(pdf, "printed"));
    EXPECT_EQ(printed.rows, scanned.rows);

    // The rendering: at 300 dpi every scanned pixel is a 4 x 4 block; the
    // pattern appears block for block near the page's top-left corner (within
    // the printer's margins), which is the size scanned.
    shell("pdftoppm -r 300 -singlefile " + pdf + " " + dir_.file("render"));
    Pixels page = read_pixels(dir_.file("render.ppm"));
    ASSERT_GT(page.info.width, 400 + 4 * scanned.info.width);
    bool found = false;
    const int pixels = scanned.info.width * scanned.info.height;
    for (int dy = 0; dy < 400 && !found; ++dy)
        for (int dx = 0; dx < 400 && !found; ++dx) {
            int differ = 0;
            for (int y = 0; y < scanned.info.height && differ <= pixels / 100; ++y)
                for (int x = 0; x < scanned.info.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(page.rows[(size_t)(dy + 4 * y + 2) * page.info.row_bytes() + (dx + 4 * x + 2) * 3 + c] -
                                     scanned.rows[(size_t)y * scanned.info.row_bytes() + x * 3 + c]) > 8) {
                            ++differ;
                            break;
                        }
            found = differ <= pixels / 100;
        }
    EXPECT_TRUE(found) << "the pattern is not on the rendered page at its scanned size";
}

// SANE's other line formats give the same page as printing what scanimage
// alone writes with the same settings: 16-bit samples reduced to 8, three-pass
// frames joined into RGB, a hand scanner's page of unknown height, 1-bit gray.
TEST_F(CopyTest, EveryLineFormatPrintsWhatTheScannerSent) {
    struct Case {
        const char* what;
        std::vector<std::string> copy;  // --scan-set values
        std::string scanimage;
    };
    const std::vector<Case> cases = {
        {"16-bit colour", {"depth=16"}, "--mode Color --depth 16"},
        {"three-pass colour", {"three-pass=yes"}, "--mode Color --three-pass=yes"},
        {"hand scanner", {"hand-scanner=yes"}, "--mode Color --hand-scanner=yes"},
        {"16-bit gray", {"mode=Gray", "depth=16"}, "--mode Gray --depth 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = dir_.file("copy.pdf"), reference_pdf = dir_.file("reference.pdf");
        std::vector<std::string> args = {"copy", "--area", "60x40", "--scan-res", "75", "--scan-set",
                                         "test-picture=Color pattern", "--output", pdf, "-q"};
        for (const std::string& set : c.copy) args.insert(args.end(), {"--scan-set", set});
        RunResult run = lucentra(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string scan = scanimage(c.scanimage + " --test-picture 'Color pattern' -x 60 -y 40 --resolution 75",
                                     "reference.pnm");
        RunResult print = lucentra({"print", scan, "--dpi", "75", "--output", reference_pdf, "-q"});
        ASSERT_EQ(print.status, 0) << print.err;
        Pixels copied = read_pixels(only_image(pdf, "copied"));
        Pixels printed = read_pixels(only_image(reference_pdf, "printed"));
        EXPECT_EQ(copied.info.width, printed.info.width);
        EXPECT_EQ(copied.info.height, printed.info.height);
        EXPECT_TRUE(copied.rows == printed.rows);
        for (const std::string& f : {pdf, reference_pdf}) std::filesystem::remove(f);
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().extension() == ".ppm" || entry.path().extension() == ".pgm")
                std::filesystem::remove(entry.path());
    }
}

TEST_F(CopyTest, FeederCopyPrintsAPagePerSheetUntilTheFeederIsEmpty) {
    const std::string pdf = dir_.file("feeder.pdf");
    RunResult run = lucentra({"copy", "--source", "adf", "--mode", "gray", "--area", "50x50", "--scan-res", "50",
                              "--output", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    // The test backend's feeder is empty after 10 sheets.
    EXPECT_NE(run.out.find("Printed 10 pages"), std::string::npos) << run.out;
    EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + pdf).c_str()), 10);
    EXPECT_NE(run.err.find("page 10: test:0 sheet 10"), std::string::npos) << run.err;
}

// The fax printer's resolution is what the scanner is asked for when no scan
// resolution is given, and the page is a G4 TIFF.
TEST_F(CopyTest, GrayCopyToTheFaxIsAG4TiffScannedAtTheFaxResolution) {
    const std::string tif = dir_.file("fax.tif");
    RunResult run = lucentra({"copy", "--printer", "Fax", "--mode", "gray", "--area", "50x40", "--scan-set",
                              "test-picture=Grid", "--output", tif, "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("401 x 321 pixels wanted at 204 dpi, 1-bit"), std::string::npos) << run.err;
    std::string info = shell("tiffinfo " + tif);
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 204, 196"), std::string::npos) << info;
}

TEST_F(CopyTest, LineArtPrintsOneBitDeepAtTheLineResolution) {
    const std::string pdf = dir_.file("lineart.pdf");
    RunResult run = lucentra({"copy", "--mode", "lineart", "--area", "60x40", "--scan-set", "test-picture=Grid",
                              "--output", pdf, "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A line-art region at 300 dpi, scanned at that resolution.
    EXPECT_NE(run.err.find("test:0, the sheet: 708 x 472 pixels wanted at 300 dpi, 1-bit"), std::string::npos)
        << run.err;
    std::string list = shell("pdfimages -list " + pdf);
    EXPECT_NE(list.find("stencil   708   472  -       1   1"), std::string::npos) << list;
}

// A scanner error during a page: one line that names the sheet, the line and
// the fault; exit status 1; the output file that was there before is left as it was.
TEST_F(CopyTest, ScannerErrorsFailTheDocumentWithOneLineAndTouchNoOutput) {
    struct Case {
        const char* status;
        const char* words;
    };
    for (const Case& c : {Case{"SANE_STATUS_IO_ERROR", "the scanner reported an input/output error"},
                          Case{"SANE_STATUS_JAMMED", "the document feeder jammed"},
                          Case{"SANE_STATUS_COVER_OPEN", "the scanner's cover is open"}}) {
        SCOPED_TRACE(c.status);
        const std::string pdf = dir_.file("earlier.pdf");
        std::ofstream(pdf) << "an earlier print";
        RunResult run = lucentra({"copy", "--area", "50x40", "--scan-res", "50", "--scan-set",
                                  std::string("read-return-value=") + c.status, "--output", pdf, "-q"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(run.signalled);
        // The test backend's cancel now and then never comes back (its reader
        // thread dies holding malloc's lock); lucentra then says so and ends.
        const auto lines = without_hung_scan(run);
        ASSERT_GE(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0], std::string("lucentra: test:0, line 1: ") + c.words);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(slurp(pdf), "an earlier print");
    }
    // Without an earlier file, nothing is left behind.
    const std::string fresh = dir_.file("fresh.pdf");
    RunResult run = lucentra({"copy", "--area", "50x40", "--scan-res", "50", "--scan-set",
                              "read-return-value=SANE_STATUS_IO_ERROR", "--output", fresh, "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

#ifdef PW_SANE_BACKEND_DIR
// Faults in the middle of a page, or on a later sheet of the feeder, through a
// backend that passes everything to the test backend but fails a chosen line:
// one line naming the sheet and line, exit 1, and the earlier file untouched.
TEST_F(CopyTest, AFaultOnAChosenLineAbortsTheJobAndKeepsTheEarlierFile) {
    std::ofstream(sane_.file("dll.conf")) << "faulty\n";
    env_["LD_LIBRARY_PATH"] = PW_SANE_BACKEND_DIR;
    struct Case {
        std::vector<std::string> args;
        std::string fail;  // sheet:line:SANE_Status
        std::string says;
    };
    const std::vector<Case> cases = {
        {{}, "1:7:" + std::to_string(SANE_STATUS_IO_ERROR),
         "lucentra: faulty:0, line 7: the scanner reported an input/output error"},
        {{}, "1:40:" + std::to_string(SANE_STATUS_COVER_OPEN),
         "lucentra: faulty:0, line 40: the scanner's cover is open"},
        {{"--source", "adf"}, "3:12:" + std::to_string(SANE_STATUS_JAMMED),
         "lucentra: faulty:0 sheet 3, line 12: the document feeder jammed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        env_["PW_FAULTY_SANE_FAIL"] = c.fail;
        const std::string pdf = dir_.file("earlier.pdf");
        std::ofstream(pdf) << "an earlier print";
        std::vector<std::string> args = {"copy",     "--scanner",  "faulty:0", "--area", "50x40", "--scan-res",
                                         "50",       "--output",   pdf,             "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = lucentra(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(run.signalled);
        const auto lines = without_hung_scan(run);  // a cancel the test backend never finished (see above)
        ASSERT_GE(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0], c.says) << run.err;
        EXPECT_EQ(slurp(pdf), "an earlier print");
    }
    // A feeder empty from the start is an error; empty after a sheet is the end.
    env_["PW_FAULTY_SANE_FAIL"] = "1:0:" + std::to_string(SANE_STATUS_NO_DOCS);
    const std::string none = dir_.file("none.pdf");
    RunResult empty = lucentra({"copy", "--scanner", "faulty:0", "--source", "adf", "--area", "50x40", "--scan-res",
                                "50", "--output", none, "-q"});
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_NE(empty.err.find("faulty:0 sheet 1: there is no paper in the document feeder"), std::string::npos)
        << empty.err;
    EXPECT_FALSE(std::filesystem::exists(none));
    env_["PW_FAULTY_SANE_FAIL"] = "2:0:" + std::to_string(SANE_STATUS_NO_DOCS);
    RunResult one = lucentra({"copy", "--scanner", "faulty:0", "--source", "adf", "--area", "50x40", "--scan-res",
                              "50", "--output", none, "-q"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + none).c_str()), 1);

    // The same backend without a fault copies as the test backend does.
    env_.erase("PW_FAULTY_SANE_FAIL");
    const std::string pdf = dir_.file("whole.pdf");
    RunResult run = lucentra({"copy", "--scanner", "faulty:0", "--source", "adf", "--area", "50x40",
                              "--scan-res", "50", "--output", pdf, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + pdf).c_str()), 10);
}

// A backend that leaves the dynamic loader's lock taken for ever when it
// cancels its scan: unloading the printer module, and the exit, can then never
// finish. The job's report still comes, and the program ends with its status.
TEST_F(CopyTest, ALoaderLockTheScannerNeverGaveBackStillEndsTheJobWithItsReport) {
    std::ofstream(sane_.file("dll.conf")) << "faulty\n";
    env_["LD_LIBRARY_PATH"] = PW_SANE_BACKEND_DIR;
    env_["PW_FAULTY_SANE_FAIL"] = "1:7:" + std::to_string(SANE_STATUS_IO_ERROR);
    env_["PW_FAULTY_SANE_HOLD_LOADER"] = PW_HOLD_LOADER_LIBRARY;
    const std::string pdf = dir_.file("earlier.pdf");
    std::ofstream(pdf) << "an earlier print";
    // A program still running after a minute hangs: it is killed, and shows as
    // signalled.
    RunResult run = lucentra(
        {"copy", "--scanner", "faulty:0", "--area", "50x40", "--scan-res", "50", "--output", pdf, "-q"},
        [](pid_t pid, const std::string&) {
            for (int tenth = 0; tenth < 600; ++tenth) {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    return;
                usleep(100000);
            }
            kill(pid, SIGKILL);
        });
    EXPECT_FALSE(run.signalled) << "the program hung";
    EXPECT_EQ(run.status, 1) << run.err;
    const auto lines = without_hung_scan(run);
    ASSERT_GE(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], "lucentra: faulty:0, line 7: the scanner reported an input/output error");
    EXPECT_EQ(slurp(pdf), "an earlier print");
}
#endif

// --layout auto: each sheet is held whole and printed as the regions found in
// it: the colour pattern is a colour photo, the grid's black lines on white are
// line art, printed one bit deep at the printer's line resolution.
TEST_F(CopyTest, AutoLayoutPrintsPhotosAsPhotosAndLinesAsLineArt) {
    struct Case {
        const char* picture;
        const char* listed;  // what pdfimages -list says of the one image
    };
    for (const Case& c : {Case{"Color pattern", "rgb     3   8"}, Case{"Grid", "1   1"}}) {
        SCOPED_TRACE(c.picture);
        const std::string pdf = dir_.file("auto.pdf");
        RunResult run = lucentra({"copy", "--area", "60x50", "--scan-res", "100", "--scan-set",
                                  std::string("test-picture=") + c.picture, "--layout", "auto", "--output", pdf, "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string list = shell("pdfimages -list " + pdf);
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
        EXPECT_NE(list.find(c.listed), std::string::npos) << list;
    }
    // White paper has nothing to print, and the page still comes out.
    const std::string pdf = dir_.file("white.pdf");
    RunResult run = lucentra({"copy", "--area", "60x50", "--scan-res", "100", "--scan-set",
                              "test-picture=Solid white", "--layout", "auto", "--output", pdf, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + pdf).c_str()), 1);
    const std::string list = shell("pdfimages -list " + pdf);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;  // the header only
}

// Wrong scanner options stop the job before anything is scanned or printed.
TEST_F(CopyTest, RefusedScannerSettingsStopBeforeTheDocument) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--scanner", "nosuch:0"}, "cannot open the scanner \"nosuch:0\""},
        {{"--source", "adf-duplex"},
         "the scanner \"test:0\" has no adf-duplex source (its sources: Flatbed, Automatic Document Feeder)"},
        {{"--area", "300x100"}, "the area 300 x 100 mm is larger than what the scanner \"test:0\" scans (200 x 200 mm)"},
        {{"--area", "letterish"}, "--area must be WIDTHxHEIGHT"},
        {{"--scan-set", "no-such-option=1"}, "has no option \"no-such-option\""},
        {{"--scan-set", "test-picture=Plaid"}, "the choices are Solid black, Solid white, Color pattern, Grid"},
        {{"--scan-res", "5000"}, "scans at 1 to 1200 dpi, not 5000"},
    };
    for (const Case& c : cases) {
        const std::string pdf = dir_.file("refused.pdf");
        std::vector<std::string> args = {"copy", "--output", pdf};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = lucentra(args);
        EXPECT_EQ(run.status, 2) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(pdf));
    }
}

// Ctrl-C while a slow scanner is halfway through a page: the scan is cancelled,
// the document is cancelled through the message queue, and nothing is written.
TEST_F(CopyTest, CtrlCMidPageCancelsScanAndDocument) {
    const std::string pdf = dir_.file("stopped.pdf");
    bool sent = false;
    // About 40 pipe buffers of 0.2 s each: several seconds a page.
    RunResult run = lucentra({"copy", "--area", "100x100", "--scan-res", "250", "--scan-set", "read-delay=yes",
                              "--scan-set", "read-delay-duration=200000", "--output", pdf},
                             [&](pid_t pid, const std::string& err_path) {
                                 for (int i = 0; i < 500 && !sent; ++i) {
                                     if (slurp(err_path).find("page 1 of 1 (0%): test:0") != std::string::npos) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(600));
                                         kill(pid, SIGINT);
                                         sent = true;
                                     }
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 }
                             });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_NE(run.err.find("stopped by the user after 0 of 1 pages; nothing was printed"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("page 1 of 1: done"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(CopyTest, WithoutAnyScannerTheListSaysSoAndCopyIsRefused) {
    std::ofstream(sane_.file("dll.conf"), std::ios::trunc) << "";  // no backend at all
    RunResult list = lucentra({"scanners"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "No scanner found.\n");
    const std::string pdf = dir_.file("none.pdf");
    RunResult copy = lucentra({"copy", "--output", pdf});
    EXPECT_EQ(copy.status, 2);
    EXPECT_EQ(copy.err, "lucentra: no scanner found (lucentra scanners lists what SANE finds)\n");
    EXPECT_FALSE(std::filesystem::exists(pdf));
}
