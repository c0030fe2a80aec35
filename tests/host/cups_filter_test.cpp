// pagewright-filter on its own: the job options it reads, and runs of the real
// program as a CUPS server runs it (argv, PPD, FINAL_CONTENT_TYPE, stdin,
// stdout, SIGTERM), without a server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "cups/filter_options.h"
#include "cups/queue_admin.h"
#include "host_test_util.h"
#include "job/job_options.h"
#include "page_ink.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::cups;
using namespace lucentra::test;
namespace fs = std::filesystem;

namespace {

FilterOptions read(std::vector<std::pair<std::string, std::string>> options) { return read_filter_options(options); }

TEST(FilterOptions, MapTheServersNamesOntoLucentraPrintsSettings) {
    PageInfo letter_scan;  // 8.5 x 11 in at 300 dpi
    letter_scan.width = 2550;
    letter_scan.height = 3300;
    letter_scan.xres = letter_scan.yres = 300;
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        ScaleMode scale;
        float percent;  // with Percent
        PageOrientation orientation = PageOrientation::Auto;
    };
    // Printable area 7.5 x 10 in.
    const Case cases[] = {
        {{}, ScaleMode::Auto, 0},  // as lucentra print without --scale
        {{{"fit-to-page", ""}}, ScaleMode::Fit, 0},
        {{{"fit-to-page", "false"}}, ScaleMode::Auto, 0},
        {{{"print-scaling", "none"}}, ScaleMode::Actual, 0},
        {{{"print-scaling", "auto"}}, ScaleMode::Auto, 0},
        {{{"print-scaling", "auto-fit"}}, ScaleMode::Auto, 0},
        {{{"print-scaling", "fit"}}, ScaleMode::Fit, 0},
        {{{"print-scaling", "fill"}}, ScaleMode::Fill, 0},
        {{{"print-scaling", "fill"}, {"fit-to-page", "true"}}, ScaleMode::Fit, 0},  // the last one wins
        {{{"natural-scaling", "50"}}, ScaleMode::Percent, 50},
        {{{"natural-scaling", "5"}}, ScaleMode::Percent, 12},  // the destination's least
        {{{"scaling", "50"}}, ScaleMode::Percent, 50 * 7.5f / 8.5f},
        {{{"ppi", "600"}}, ScaleMode::Percent, 50},
        {{{"orientation-requested", "3"}}, ScaleMode::Auto, 0, PageOrientation::Portrait},
        {{{"orientation-requested", "4"}}, ScaleMode::Auto, 0, PageOrientation::Landscape},
        {{{"orientation-requested", "5"}}, ScaleMode::Auto, 0, PageOrientation::Landscape},
        {{{"orientation-requested", "6"}}, ScaleMode::Auto, 0, PageOrientation::Portrait},
    };
    for (const Case& c : cases) {
        FilterOptions o = read(c.options);
        resolve_page_size(o, letter_scan, 7.5, 10);
        const std::string what = c.options.empty() ? "none" : c.options[0].first + "=" + c.options[0].second;
        EXPECT_EQ(o.settings.scale, c.scale) << what;
        EXPECT_FALSE(o.settings.position) << what;  // placed as lucentra print places each size
        EXPECT_EQ(o.settings.orientation, c.orientation) << what;
        if (c.scale == ScaleMode::Percent) {
            EXPECT_NEAR(o.settings.scale_percent, c.percent, 0.05) << what;
        }
    }

    FilterOptions o = read({{"media", "iso_a4_210x297mm,Plain"}, {"print-color-mode", "process-monochrome"},
                            {"brightness", "120"}, {"page-ranges", "7,2-3,9-"}, {"job-uuid", "urn:x"}});
    EXPECT_EQ(o.media, "iso_a4_210x297mm");
    EXPECT_EQ(o.settings.job.color_mode, "monochrome");
    EXPECT_EQ(o.settings.brightness, 51);
    EXPECT_EQ(page_ranges_text(o.settings.job.pages, 12), "2-3,7,9-12");  // sorted as lucentra print sorts --pages
    EXPECT_EQ(read({{"print-color-mode", "color"}}).settings.job.color_mode, "color");
    EXPECT_EQ(read({{"print-color-mode", "auto"}}).settings.job.color_mode, "auto");
    EXPECT_EQ(read({}).settings.job.color_mode, "");
}

TEST(FilterOptions, DamagedValuesAreRefusedByName) {
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"page-ranges", "3-1"}}, {{"page-ranges", "x"}},      {{"page-ranges", "0-2"}},
        {{"scaling", "0"}},       {{"natural-scaling", "abc"}}, {{"ppi", "-5"}},
        {{"fit-to-page", "maybe"}}, {{"print-scaling", "stretch"}}, {{"print-color-mode", "sepia"}},
        {{"brightness", "1e9"}},  {{"orientation-requested", "7"}},
    };
    for (const auto& options : bad) {
        try {
            read(options);
            ADD_FAILURE() << options[0].first << "=" << options[0].second << " was taken";
        } catch (const FilterOptionError& e) {
            EXPECT_NE(std::string(e.what()).find(options[0].first), std::string::npos) << e.what();
        }
    }
}

TEST(QueuePpd, FilterLinesGoAfterThePrintersOwnAndAreNotRepeated) {
    const std::string ppd = "*PPD-Adobe: \"4.3\"\n*ColorDevice: True\n"
                            "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
                            "*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n*DefaultPageSize: A4\n";
    EXPECT_EQ(printer_format_of(ppd), "application/pdf");
    EXPECT_EQ(printer_format_of("*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n"), "image/pwg-raster");
    EXPECT_EQ(printer_format_of("*cupsFilter2: \"image/urf image/urf 100 -\"\n"), "");
    std::string once = add_filter_lines(ppd, "application/pdf");
    EXPECT_EQ(add_filter_lines(once, "application/pdf"), once);
    EXPECT_NE(once.find("*cupsFilter2: \"image/x-portable-pixmap application/pdf 0 pagewright-filter\"\n*DefaultPageSize"),
              std::string::npos)
        << once;
    EXPECT_EQ(once.rfind("*PPD-Adobe", 0), 0u);
}

// Runs the filter as the server would: argv, the scan on stdin or as a file.
class FilterRun : public ::testing::Test {
protected:
    RunResult filter(const std::string& options, const std::string& input, std::map<std::string, std::string> env,
                     const std::function<void(pid_t, const std::string&)>& while_running = {},
                     const ChildSetup& setup = {}) {
        env["TMPDIR"] = tmp();
        std::vector<std::string> args{std::string(PW_BIN_DIR) + "/pagewright-filter", "7", "someone", "scan title", "1",
                                      options};
        if (!input.empty()) args.push_back(input);
        return run_program(args, env, dir_.path(), while_running, setup);
    }
    std::string tmp() {
        fs::create_directories(dir_.file("tmp"));
        return dir_.file("tmp");
    }
    TempDir dir_;
};

TEST_F(FilterRun, WritesPdfOrPwgRasterWithThePpdsPaperAndColour) {
    samples::Raster r(300, 300, 3, 8);
    for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = (uint8_t)(i * 7);
    samples::PngOptions png;
    png.colour_type = 2;
    png.dpi = 150;
    samples::write_png(dir_.file("scan.png"), r, png);
    std::ofstream(dir_.file("queue.ppd")) << file_device_ppd("T");

    // The PPD's A4, a job asking for Letter and gray: Letter in gray.
    RunResult run = filter("media=Letter ColorModel=Gray", dir_.file("scan.png"), {{"PPD", dir_.file("queue.ppd")}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.rfind("%PDF-", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("PAGE: 1 1\n"), std::string::npos) << run.err;
    samples::write_bytes(dir_.file("out.pdf"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
    EXPECT_NE(shell("pdfinfo " + dir_.file("out.pdf")).find("612 x 792"), std::string::npos);
    EXPECT_NE(shell("pdfimages -list " + dir_.file("out.pdf")).find("gray"), std::string::npos);

    // Paper the queue does not have: its default paper, and a note saying so.
    run = filter("media=iso_a3_297x420mm", dir_.file("scan.png"), {{"PPD", dir_.file("queue.ppd")}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: media=iso_a3_297x420mm: the queue has no such paper; printing on "), std::string::npos)
        << run.err;
    run = filter("media=na_letter_8.5x11in", dir_.file("scan.png"), {{"PPD", dir_.file("queue.ppd")}});
    EXPECT_EQ(run.err.find("no such paper"), std::string::npos) << run.err;

    // PWG raster when the next step wants it; the scan on stdin.
    std::string command = "PPD=" + dir_.file("queue.ppd") + " FINAL_CONTENT_TYPE=image/pwg-raster TMPDIR=" + tmp() +
                          " " + PW_BIN_DIR + "/pagewright-filter 7 u t 2 '' < " + dir_.file("scan.png") + " > " +
                          dir_.file("out.pwg") + " 2> " + dir_.file("err.txt");
    int status = -1;
    shell("(" + command + ")", &status);
    std::string err = slurp(dir_.file("err.txt"));
    ASSERT_EQ(status, 0) << err;
    std::string pwg = slurp(dir_.file("out.pwg"));
    EXPECT_EQ(pwg.substr(0, 4), "RaS2");
    // Two copies, made by the filter since the PPD asks for manual copies.
    EXPECT_NE(err.find("PAGE: 2 1"), std::string::npos) << err;
    EXPECT_EQ(pwg.find("RaS2", 4), std::string::npos);  // one stream
    EXPECT_NE(pwg.find("PwgRaster", 4 + 64 + 1796), std::string::npos);  // a second page header
    EXPECT_TRUE(fs::is_empty(tmp()));
}

// Each size and orientation option through the real filter: where the scan's
// black quarter lands on Letter paper (0.25 in margins, so the printable area is
// 8 x 10.5 in), as lucentra print places the same page with the same setting.
TEST_F(FilterRun, SizeAndOrientationOptionsPlaceThePageAsLucentraPrintDoes) {
    samples::Raster r(600, 600, 1, 8);  // 2 x 2 in at 300 dpi, its top-left quarter black
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) r.set(x, y, 0, x < 300 && y < 300 ? 0 : 255);
    samples::PngOptions png;
    png.dpi = 300;
    samples::write_png(dir_.file("square.png"), r, png);
    std::ofstream(dir_.file("queue.ppd")) << file_device_ppd("T");
    struct Case {
        std::string options;
        double left, top, right, bottom;  // the black quarter on the paper, inches
    };
    const Case cases[] = {
        {"", 3.25, 4.5, 4.25, 5.5},                    // it fits: actual size, centred
        {"print-scaling=none", 0.25, 0.25, 1.25, 1.25},  // actual size at the corner
        {"fit-to-page", 0.25, 1.5, 4.25, 5.5},          // 8 x 8 in, centred
        {"print-scaling=fit", 0.25, 1.5, 4.25, 5.5},
        {"print-scaling=fill", 0.25, 0.25, 4.25, 5.5},  // 10.5 x 10.5 in, 1.25 in cropped on the left and right
        {"natural-scaling=50", 3.75, 5.0, 4.25, 5.5},
        {"ppi=600", 3.75, 5.0, 4.25, 5.5},
        {"scaling=50", 2.25, 3.5, 4.25, 5.5},            // half of the fitted 8 in
        {"orientation-requested=4", 3.25, 5.5, 4.25, 6.5},  // turned counter-clockwise: the quarter at the bottom left
        {"orientation-requested=3", 3.25, 4.5, 4.25, 5.5},
        {"landscape print-scaling=fill", 0.25, 5.5, 4.25, 10.75},  // lp -o landscape
    };
    for (const Case& c : cases) {
        RunResult run = filter("media=Letter " + c.options, dir_.file("square.png"), {{"PPD", dir_.file("queue.ppd")}});
        ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
        samples::write_bytes(dir_.file("out.pdf"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
        ASSERT_NE(shell("pdfinfo " + dir_.file("out.pdf")).find("612 x 792"), std::string::npos) << c.options;
        Ink k = ink(render(dir_.file("out.pdf"), dir_.path(), 50), 50);
        ASSERT_GT(k.count, 0) << c.options;
        EXPECT_NEAR(k.left, c.left, 0.06) << c.options;
        EXPECT_NEAR(k.top, c.top, 0.06) << c.options;
        EXPECT_NEAR(k.right, c.right, 0.06) << c.options;
        EXPECT_NEAR(k.bottom, c.bottom, 0.06) << c.options;
    }

    // print-color-mode as --color-mode: a colour scan in gray, or in colour.
    samples::Raster colour(200, 200, 3, 8);
    for (size_t i = 0; i < colour.data.size(); ++i) colour.data[i] = (uint8_t)(i * 13);
    samples::PngOptions rgb;
    rgb.colour_type = 2;
    samples::write_png(dir_.file("colour.png"), colour, rgb);
    for (const auto& [mode, image] : {std::pair{"monochrome", " gray "}, {"color", " rgb "}}) {
        RunResult run = filter(std::string("print-color-mode=") + mode, dir_.file("colour.png"),
                               {{"PPD", dir_.file("queue.ppd")}});
        ASSERT_EQ(run.status, 0) << run.err;
        samples::write_bytes(dir_.file("out.pdf"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
        EXPECT_NE(shell("pdfimages -list " + dir_.file("out.pdf")).find(image), std::string::npos) << mode;
    }
}

TEST_F(FilterRun, FailuresWriteAnErrorLineAndNothingOnStandardOutput) {
    samples::write_bytes(dir_.file("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'});
    RunResult run = filter("", dir_.file("broken.png"), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|\n)ERROR: scan title"))) << run.err;

    samples::Raster r(100, 100, 1, 8);
    samples::PngOptions png;
    samples::write_png(dir_.file("scan.png"), r, png);
    run = filter("page-ranges=4-5", dir_.file("scan.png"), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ERROR: the page ranges 4-5 select none of the job's 1 page"), std::string::npos) << run.err;
    run = filter("scaling=0", dir_.file("scan.png"), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ERROR: scaling must be"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());

    run = run_program({std::string(PW_BIN_DIR) + "/pagewright-filter", "1", "2"}, {}, dir_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Usage: "), std::string::npos);
}

TEST_F(FilterRun, SigtermStopsTheJobAndLeavesNothingBehind) {
    // Pages big enough that the job is still running when the signal comes.
    samples::Raster r(3000, 3000, 3, 8);
    for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = (uint8_t)((i * 2654435761u) >> 13);
    std::vector<samples::TiffPage> pages(6);
    for (auto& p : pages) {
        p.raster = r;
        p.photometric = 2;
        p.xres = 300;
    }
    samples::write_tiff(dir_.file("big.tif"), pages);
    RunResult run = filter("", dir_.file("big.tif"), {}, [](pid_t pid, const std::string& err) {
        for (int i = 0; i < 500 && slurp(err).find("INFO: Printing page 1") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGTERM);
    });
    EXPECT_FALSE(run.signalled) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("PAGE: 6"), std::string::npos) << "the job ran to its end before the signal";
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(FilterRun, SigtermWhileTheScanArrivesLeavesNoTemporaryFolder) {
    // The server's pipe has given part of the scan and stays open: the filter
    // waits in a read no stop flag reaches, and is ended by the signal a moment
    // later, its folder and the part of the scan it kept removed all the same.
    const std::string fifo = dir_.file("stdin.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildSetup from_pipe;
    from_pipe.stdin_path = fifo;
    bool copying = false;
    RunResult run = filter(
        "", "", {},
        [&](pid_t pid, const std::string&) {
            int writer = -1;
            for (int i = 0; i < 1000 && writer < 0; ++i) {
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const std::string part(4096, 'x');
            if (writer >= 0 && write(writer, part.data(), part.size()) == (ssize_t)part.size()) {
                // The scan's copy holds what was sent.
                for (int i = 0; i < 1000 && !copying; ++i) {
                    std::error_code ec;
                    for (const auto& e : fs::recursive_directory_iterator(tmp(), ec))
                        copying = copying || (e.is_regular_file() && e.file_size() == part.size());
                    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (copying) kill(pid, SIGTERM);
            }
            for (int i = 0; i < 200; ++i) {
                siginfo_t info{};
                if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(pid, SIGKILL);
            if (writer >= 0) close(writer);
        },
        from_pipe);
    ASSERT_TRUE(copying) << run.err;
    EXPECT_TRUE(run.signalled) << run.err;
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(fs::is_empty(tmp()));
}

}  // namespace
