// lucentra printing to a real IPP printer: ippeveprinter on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "../platform/ipp_fixture.h"
#include "host_test_util.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;

namespace {

const std::string kLucentra = std::string(PW_BIN_DIR) + "/lucentra";

// Writes an 850 × 1100 RGB PNG at 100 dpi, so 8.5 × 11 inches, and returns its path. The first
// byte of every pixel is 255 and the other two follow i % 251, so the page is neither blank nor
// gray.
std::string colour_scan(const TempDir& dir) {
    samples::Raster scan(850, 1100, 3, 8);
    for (size_t i = 0; i < scan.data.size(); ++i) scan.data[i] = (uint8_t)(i % 3 == 0 ? 255 : i % 251);
    samples::PngOptions o;
    o.colour_type = 2;
    o.dpi = 100;
    samples::write_png(dir.file("scan.png"), scan, o);
    return dir.file("scan.png");
}

// Takes `args` by value so the binary can be put in front without touching the caller's list. It
// points XDG_CONFIG_HOME into the scratch folder and runs in that folder, so any configuration the
// run reads or writes stays inside the test's folder.
RunResult run_lucentra(std::vector<std::string> args, const TempDir& dir, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), kLucentra);
    env["XDG_CONFIG_HOME"] = dir.file("config");
    return run_program(args, env, dir.path());
}

}  // namespace

TEST(IppPrint, ADocumentLandsInThePrintersSpool) {
    IppPrinter printer;
    ASSERT_TRUE(printer.start("lucentra-test", true)) << printer.error();
    TempDir dir;
    const std::string scan = colour_scan(dir);

    // The same scan given twice makes a two-page document, which the result line must count as
    // "Printed 2 pages".
    RunResult run = run_lucentra({"print", scan, scan, "--printer", printer.uri()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The result line names the printer and the job it made.
    auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(run.out, "Printed 2 pages on \"" + printer.uri() + "\" as job " + jobs[0]["job-id"] + "\n");
    // No -t is given, so this is the name the job gets by default.
    EXPECT_EQ(jobs[0]["job-name"], "VL Lucentra LT");
    auto documents = printer.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);  // one job for the whole document
    std::string document = IppPrinter::read_file(documents[0]);
    // PDF or PWG raster, whichever the printer was sent.
    EXPECT_TRUE(document.rfind("%PDF-", 0) == 0 || document.rfind("RaS2", 0) == 0) << document.substr(0, 8);
    if (document.rfind("%PDF-", 0) == 0) {
        int status = -1;
        // qpdf --check exits 0 only for a file it finds well formed; --show-npages must then
        // report the two scans.
        shell("qpdf --check " + documents[0], &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::atoi(shell("qpdf --show-npages " + documents[0]).c_str()), 2);
    }
}

TEST(IppPrint, JobOptionsReachThePrinterAsJobAttributes) {
    IppPrinter printer;  // a duplex printer whose default paper is Letter
    ASSERT_TRUE(printer.start("lucentra-duplex", true, "application/pdf", {"-2"})) << printer.error();
    TempDir dir;
    const std::string scan = colour_scan(dir);

    // PRINTER names the printer; the options are lp's.
    RunResult run = run_lucentra({"print", scan, scan, scan, "--media", "A4", "-n", "2", "--sides", "two-sided-long-edge",
                              "--color-mode", "monochrome", "--pages", "2-3", "-t", "Minutes"},
                             dir, {{"PRINTER", printer.uri()}});
    ASSERT_EQ(run.status, 0) << run.err;
    auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    auto& job = jobs[0];
    // Each lp-style option must arrive as its IPP job attribute: -n as copies, -t as job-name,
    // --pages as page-ranges.
    EXPECT_EQ(job["copies"], "2");
    EXPECT_EQ(job["sides"], "two-sided-long-edge");
    EXPECT_EQ(job["print-color-mode"], "monochrome");
    EXPECT_EQ(job["page-ranges"], "2-3");
    EXPECT_EQ(job["job-name"], "Minutes");
    // The medium as a keyword or inside media-col.
    const std::string media = job["media"] + job["media-col"];
    EXPECT_NE(media.find("iso_a4_210x297mm"), std::string::npos) << media;
    EXPECT_NE(run.out.find("as job " + job["job-id"]), std::string::npos) << run.out;

    // The document itself is laid out on A4, every page of the job in it (the
    // printer picks pages 2 and 3).
    auto documents = printer.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    std::string info = shell("pdfinfo " + documents[0]);
    // All three scans are in the document even though only pages 2 and 3 were asked for, because
    // page-ranges is left for the printer to apply.
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    double w = 0, h = 0;
    // Parses the "W x H" in points that follows "Page size:", 10 characters long. A4 is 210 / 25.4
    // × 72 ≈ 595.3 by 297 / 25.4 × 72 ≈ 841.9 points, within half a point.
    ASSERT_EQ(std::sscanf(info.substr(info.find("Page size:") + 10).c_str(), "%lf x %lf", &w, &h), 2) << info;
    EXPECT_NEAR(w, 210 / 25.4 * 72, 0.5);  // A4
    EXPECT_NEAR(h, 297 / 25.4 * 72, 0.5);
}

TEST(IppPrint, AValueThePrinterDoesNotTakeIsRefusedBeforeAnythingIsSent) {
    IppPrinter printer;  // one-sided only, no A3
    ASSERT_TRUE(printer.start("lucentra-simplex", true, "application/pdf")) << printer.error();
    TempDir dir;
    const std::string scan = colour_scan(dir);
    struct Case {
        std::vector<std::string> options;
        std::string says;
    } cases[] = {
        {{"--sides", "two-sided-long-edge"}, "does not print two-sided-long-edge (sides it takes: one-sided)"},
        {{"--media", "A3"}, "has no A3 paper (it takes: Letter, Legal, A4"},
        {{"-o", "out.pdf"}, "prints the job itself; an output file is for the file printers"},
    };
    // Each refusal must exit with status 2, print the printer's URI and the reason on stderr, and
    // print nothing on stdout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"print", scan, "-d", printer.uri()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = run_lucentra(args, dir);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("lucentra: printer '" + printer.uri() + "' " + c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // After every case the printer still has no job, which shows the options were checked before
    // anything was sent.
    EXPECT_TRUE(printer.jobs().empty());
}

namespace {

// Reads a big-endian 32-bit value. Going through uint8_t first keeps a char at or above 0x80 from
// sign-extending into the upper bits.
uint32_t be32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 | (uint32_t)(uint8_t)b[at + 2] << 8 |
           (uint8_t)b[at + 3];
}

// The first page of a PWG raster stream: its header's width, height and bits a
// pixel, and its rows unpacked from the stream's run-length coding.
struct PwgPage {
    uint32_t width = 0, height = 0, bits = 0, bytes_per_line = 0;
    std::vector<uint8_t> rows;
    // Pixel x is in byte x / 8, counted from the most significant bit. For example, x = 10 is byte
    // 1, shifted right by 5.
    bool black(uint32_t x, uint32_t y) const {  // black_1: a set bit is black
        return (rows[(size_t)y * bytes_per_line + x / 8] >> (7 - x % 8)) & 1;
    }
};

// A stream that is shorter than the sync word plus the 1796-byte header, or that has no "RaS2",
// gives a page whose fields are all zero. The width, height, bits per pixel and bytes per line are
// read at header offsets 372, 376, 388 and 392.
PwgPage first_pwg_page(const std::string& data) {
    PwgPage page;
    if (data.size() < 4 + 1796 || data.compare(0, 4, "RaS2") != 0) return page;
    const size_t h = 4;
    page.width = be32(data, h + 372), page.height = be32(data, h + 376);
    page.bits = be32(data, h + 388), page.bytes_per_line = be32(data, h + 392);
    // A run repeats or copies whole pixels of bits / 8 bytes. For 1-bit pages this is at least one
    // byte, so eight pixels count as one unit.
    const size_t unit = std::max<uint32_t>(1, page.bits / 8);
    size_t at = h + 1796;
    page.rows.reserve((size_t)page.height * page.bytes_per_line);
    while (page.rows.size() < (size_t)page.height * page.bytes_per_line && at < data.size()) {
        // Each line begins with a byte holding its extra repeats, so 0 means the line appears once
        // and 3 means four times.
        const int repeat = (uint8_t)data[at++] + 1;
        std::vector<uint8_t> line;
        while (line.size() < page.bytes_per_line && at < data.size()) {
            const int c = (uint8_t)data[at++];
            // A control byte c below 128 repeats the next unit c + 1 times, so 2 gives three
            // copies. A byte of 128 or more copies 257 − c literal units, so 255 copies two.
            if (c < 128) {
                for (int k = 0; k <= c; ++k) line.insert(line.end(), data.begin() + at, data.begin() + at + unit);
                at += unit;
            } else {
                const size_t n = (size_t)(257 - c) * unit;
                line.insert(line.end(), data.begin() + at, data.begin() + at + n);
                at += n;
            }
        }
        // This brings each decoded line to exactly bytes_per_line: a line cut short by the end of
        // the data is zero-filled, and a run that overshoots is trimmed.
        line.resize(page.bytes_per_line, 0);
        for (int k = 0; k < repeat; ++k) page.rows.insert(page.rows.end(), line.begin(), line.end());
    }
    // Rows the stream never delivered stay zero, which is white in black_1, and extra repeats past
    // the height are dropped.
    page.rows.resize((size_t)page.height * page.bytes_per_line, 0);
    return page;
}

// A 300-dpi gray ramp, black at the left to white at the right, inside a black
// frame 10 pixels wide.
samples::Raster gray_ramp(int w, int h) {
    samples::Raster r(w, h, 1, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 10 || y < 10 || x >= w - 10 || y >= h - 10;
            r.row(y)[x] = frame ? 0 : (uint8_t)std::lround(255.0 * (x - 10) / (w - 21));
        }
    return r;
}

}  // namespace

TEST(IppPrint, APrinterTakingOnlyBlackAndWhiteGetsGraysDithered) {
    IppPrinter printer;
    // The printer offers only 1-bit black raster at 300 dpi and no colour, so the ramp's grays
    // must be dithered.
    ASSERT_TRUE(printer.start_with_attributes("lucentra-mono",
                                              "ATTR keyword pwg-raster-document-type-supported black_1\n"
                                              "ATTR resolution pwg-raster-document-resolution-supported 300dpi\n"
                                              "ATTR boolean color-supported false\n"))
        << printer.error();
    TempDir dir;
    const int w = 2000, h = 600;
    samples::Raster ramp = gray_ramp(w, h);
    samples::PngOptions o;
    o.dpi = 300;
    samples::write_png(dir.file("ramp.png"), ramp, o);
    RunResult run = run_program({std::string(PW_BIN_DIR) + "/lucentra", "print", dir.file("ramp.png"), "--printer",
                                 printer.uri()},
                                {{"XDG_CONFIG_HOME", dir.file("config")}}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    auto documents = printer.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    PwgPage page = first_pwg_page(IppPrinter::read_file(documents[0]));
    ASSERT_EQ(page.bits, 1u);
    ASSERT_GT(page.height, 0u);
    // The frame's corner: the first black pixel of the page.
    uint32_t fx = page.width, fy = page.height;
    for (uint32_t y = 0; y < page.height && fy == page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if (page.black(x, y)) {
                fx = x, fy = y;
                break;
            }
    // The whole ramp, h rows down from the corner, must fit on the page.
    ASSERT_LT(fy + h, page.height + 1u);
    // Printed at 300 dpi and actual size, the ramp's pixels are the page's:
    // each tenth of the ramp is as dark, on average, as the source.
    const int inner = w - 20;
    // The 1980 columns between the frame's sides are split into tenths; tenth 0 covers x from 10
    // up to 208.
    for (int tenth = 0; tenth < 10; ++tenth) {
        const int x0 = 10 + inner * tenth / 10, x1 = 10 + inner * (tenth + 1) / 10;
        double source = 0, printed = 0;
        int n = 0;
        // Keeping 20 rows away from the top and bottom stays clear of the 10-pixel frame and of
        // dither effects at its edge.
        for (int y = 20; y < h - 20; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                source += 1 - ramp.row(y)[x] / 255.0;
                printed += page.black(fx + x, fy + y) ? 1 : 0;
            }
        source /= n, printed /= n;
        // Darkness is 1 − value / 255 in the source and the share of black pixels on the page. The
        // tolerance is 10% of the source darkness plus 0.005, and the added 0.005 keeps the nearly
        // white last tenth from needing an exact match.
        EXPECT_NEAR(printed, source, 0.1 * source + 0.005) << "tenth " << tenth;
    }
}

TEST(IppPrint, AMonochromePrinterOfferingGrayGetsGray) {
    IppPrinter printer;
    ASSERT_TRUE(printer.start("lucentra-gray", false, "image/pwg-raster")) << printer.error();  // black_1, sgray_8
    TempDir dir;
    samples::Raster ramp = gray_ramp(300, 100);
    samples::PngOptions o;
    o.dpi = 300;
    samples::write_png(dir.file("ramp.png"), ramp, o);
    RunResult run = run_program({std::string(PW_BIN_DIR) + "/lucentra", "print", dir.file("ramp.png"), "--printer",
                                 printer.uri()},
                                {{"XDG_CONFIG_HOME", dir.file("config")}}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    auto documents = printer.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    PwgPage page = first_pwg_page(IppPrinter::read_file(documents[0]));
    // Eight bits a pixel with one byte per pixel in each row means one gray channel was sent
    // rather than dithered black.
    EXPECT_EQ(page.bits, 8u);
    EXPECT_EQ(page.bytes_per_line, page.width);
}
