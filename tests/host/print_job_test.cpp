// The job driver in process, with the real plug-in loaded as lucentra loads it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host_test_util.h"
#include "job/job_error.h"
#include "job/page_fit.h"
#include "job/placement.h"
#include "job/page_regions.h"
#include "job/plugin_module.h"
#include "job/print_job.h"
#include "job/resolution_cap.h"
#include "kel/errlog.h"
#include "pw/kernel.h"
#include "pw/spool.h"
#include "pw/user.h"
#include "tools/sample_images.h"
#include "ui/interrupt.h"

using namespace lucentra;

namespace {

class PrintJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        config_ = new test::TempDir();
        setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    }
    static void TearDownTestSuite() { delete config_; }

    std::vector<JobPage> pages(int count) {
        samples::Raster r(300, 200, 3, 8);
        for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = (uint8_t)(i * 7);
        samples::PngOptions o;
        o.colour_type = 2;
        o.dpi = 150;
        samples::write_png(dir_.file("p.png"), r, o);
        std::shared_ptr<const ImageFile> image = open_image(dir_.file("p.png"));
        return std::vector<JobPage>(count, JobPage{image, 0, "p.png"});
    }

    static test::TempDir* config_;
    test::TempDir dir_;
    JobObserver quiet_;
};
test::TempDir* PrintJobTest::config_ = nullptr;

double property(EDESTINATION& destination, int id) {
    EVALUE value;
    EXPECT_EQ(destination.Get(id, &value), KEL_OK) << id;
    return value.AsDouble();
}

}  // namespace

TEST(PageResolution, OwnDetailOverTheShrinkButNoMoreThanThePrinterShows) {
    PageInfo page;
    struct Case {
        double xres, yres, printer, scale, expect;
    } cases[] = {
        {300, 300, 600, 1, 300},        {204, 196, 0, 1, 204},    {600, 600, 300, 1, 300},
        {204, 98, 204, 1, 204},         {300, 300, 600, 0.5, 600}, {300, 300, 600, 0.25, 600},
        {300, 300, 0, 0.75, 400},       {300, 300, 600, 2, 300},  {6000, 6000, 0, 0.5, 9600},
    };
    for (const Case& c : cases) {
        page.xres = c.xres, page.yres = c.yres;
        EXPECT_DOUBLE_EQ(page_resolution(page, c.printer, c.scale), c.expect)
            << c.xres << " dpi at scale " << c.scale << " on " << c.printer;
    }
}

TEST(ResolutionCap, NoMorePixelsThanThePrintableAreaShows) {
    const PrintableArea letter{4800, 6600, 600};  // 8 x 11 inches at 600 dpi
    struct Case {
        double width, height, scale, expect;
    } cases[] = {
        {4, 5, 1, 600},                                    // fits: the printer's resolution
        {8.5, 11, 1, 600},                                 // spills over the margins
        {1, 1, 12, 600},                                   // 12 inches square: under twice the area
        {16, 22, 1, 600 * std::sqrt(0.5)},                 // four times the area: twice is kept
        {2, 2, 12, 600 * std::sqrt(2 * 4800.0 * 6600 / (14400.0 * 14400))},  // 24 inches square
        {16, 22, 0.5, 600},                                // shrunk onto it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(bitmap_resolution_cap(c.width, c.height, c.scale, letter), c.expect, 1e-9)
            << c.width << " x " << c.height << " at " << c.scale;
    EXPECT_EQ(bitmap_resolution_cap(1, 1, 1, PrintableArea{}), 0);
}

TEST(PageFit, PredictsTheDestinationsPageScale) {
    const PrintableArea letter600{4800, 6300, 600};
    struct Case {
        ScaleMode mode;
        float percent;
        Canvas canvas;
        float expect;
    } cases[] = {
        {ScaleMode::Fit, 0, {2550, 3300}, 4800.0f / 2550.0f * 300.0f / 600.0f},  // width decides
        {ScaleMode::Fit, 0, {3300, 2550}, 4800.0f / 3300.0f * 300.0f / 600.0f},  // landscape: width again
        {ScaleMode::Fit, 0, {2000, 3300}, 6300.0f / 3300.0f * 300.0f / 600.0f},  // height decides
        {ScaleMode::Fit, 0, {10, 10}, 12.0f},                                     // limited above
        {ScaleMode::Fit, 0, {0, 0}, 12.0f},                                       // nothing laid out
        {ScaleMode::Actual, 50, {2550, 3300}, 1.0f},
        {ScaleMode::Percent, 50, {2550, 3300}, 0.5f},
        {ScaleMode::Percent, 5, {2550, 3300}, 0.12f},  // limited below
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(predicted_page_scale(c.mode, c.percent, letter600, c.canvas), c.expect)
            << (int)c.mode << " " << c.canvas.width << " x " << c.canvas.height;
}

TEST(PageFit, EachAxisCountsItsOwnDots) {
    // 3 x 4 inches at 1200 x 600 dpi, and a 204 x 98 fax of the same size: a
    // Letter canvas is limited by the width, 3 / 8.5 of its size.
    for (PrintableArea area : {PrintableArea{3600, 2400, 1200, 600}, PrintableArea{612, 392, 204, 98}})
        EXPECT_FLOAT_EQ(predicted_page_scale(ScaleMode::Fit, 0, area, Canvas{2550, 3300}), 3 / 8.5f)
            << area.resolution << " x " << area.resolution_y;
    // Landscape on the fax: the height decides, 4 / 8.5.
    EXPECT_FLOAT_EQ(predicted_page_scale(ScaleMode::Fit, 0, {816, 294, 204, 98}, Canvas{3300, 2550}), 3 / 8.5f);
}

TEST_F(PrintJobTest, EveryPageIsFittedAsPredictedOnEveryPrinter) {
    // A one-inch scan, then a Letter one, fitted: each page gets its own scale.
    // The host places the pages (the destination prints them at actual size),
    // and its fit is the destination's own fit rule on every printer, unequal
    // resolutions included, to within the destination's single precision.
    std::filesystem::create_directories(config_->file("pagewright"));
    std::ofstream(config_->file("pagewright/printers"))
        << "[Wide]\nkind = png\nresolutions = 1200x600\nmargins = 0\npaper = 3x4in\ncolour = no\n"
           "[Fax98]\nkind = fax\nresolutions = 204x98\nmargins = 0.1in\npaper = a4\n";
    samples::PngOptions o;
    o.dpi = 30;
    samples::write_png(dir_.file("inch.png"), samples::Raster(30, 30, 1, 8), o);
    o.dpi = 20;
    samples::write_png(dir_.file("letter.png"), samples::Raster(170, 220, 1, 8), o);
    std::vector<JobPage> job{{open_image(dir_.file("inch.png")), 0, "inch.png"},
                             {open_image(dir_.file("letter.png")), 0, "letter.png"}};

    struct Scales : JobObserver {
        EDESTINATION* destination = nullptr;
        std::vector<double> percent;
        void page_finished(int, int) override { percent.push_back(property(*destination, 3015)); }
    };
    for (const char* printer : {"PDF", "PNG", "Fax", "Wide", "Fax98"}) {
        SCOPED_TRACE(printer);
        PluginModule module(locate_module(PW_BIN_DIR));
        Scales scales;
        scales.destination = module.destination();
        pw_set_print_output(dir_.file(std::string("fit-") + printer).c_str());
        JobSettings settings;
        settings.printer = printer;
        settings.scale = ScaleMode::Fit;
        std::atomic<bool> stop{false};
        JobResult result = run_print_job(*module.destination(), job, settings, scales, stop);
        ASSERT_EQ(result.outcome, JobOutcome::Printed) << result.reason;
        std::optional<PrintableArea> area = printable_area(printer);
        ASSERT_TRUE(area.has_value());
        std::optional<SheetArea> sheet = printable_sheet(printer);
        ASSERT_TRUE(sheet.has_value());
        ASSERT_EQ(scales.percent.size(), 2u);
        std::vector<double> placed;
        for (size_t i = 0; i < job.size(); ++i) {
            EXPECT_NEAR(scales.percent[i], 100, 1e-3) << job[i].label;
            const PageInfo& info = job[i].image->page(0);
            placed.push_back(place_page(info.width / info.xres, info.height / info.yres, *sheet, ScaleMode::Fit, 0,
                                        PagePosition::Center, PageOrientation::Portrait)
                                 .scale);
            float predicted = predicted_page_scale(ScaleMode::Fit, 0, *area, page_canvas(PageRegions(job[i])));
            EXPECT_NEAR(placed[i], predicted, predicted * 2e-3) << job[i].label;
        }
        EXPECT_GT(placed[0], 2 * placed[1]);
    }
    pw_set_print_output(nullptr);
    std::filesystem::remove(config_->file("pagewright/printers"));
}

TEST(PageFit, CanvasOfAPlainPageIsTheScanIn300thsRoundedOutward) {
    test::TempDir dir;
    samples::Raster r(1728, 10, 1, 1);
    samples::TiffPage fax;
    fax.raster = r;
    fax.photometric = 0, fax.compression = 4, fax.xres = 204, fax.yres = 196;
    samples::write_tiff(dir.file("fax.tif"), {fax});
    JobPage page{open_image(dir.file("fax.tif")), 0, "fax.tif"};
    Canvas canvas = page_canvas(PageRegions(page));
    EXPECT_EQ(canvas.width, 2542);  // 1728 / 204 x 300 = 2541.2
    EXPECT_EQ(canvas.height, 16);   // 10 / 196 x 300 = 15.3
}

TEST_F(PrintJobTest, SettingsReachTheDestinationAndTheDocumentIsWritten) {
    PluginModule module(locate_module(PW_BIN_DIR));
    EDESTINATION& destination = *module.destination();
    std::string pdf = dir_.file("out.pdf");
    pw_set_print_output(pdf.c_str());
    JobSettings settings;
    settings.printer = "PDF";
    settings.scale = ScaleMode::Percent;
    settings.scale_percent = 50;
    settings.deep = false;
    settings.variables = {{"printer_default_res", "120"}};
    std::atomic<bool> stop{false};

    JobResult result = run_print_job(destination, pages(2), settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Printed) << result.reason;
    EXPECT_EQ(result.pages_printed, 2);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(property(destination, 3017), 0);             // not deep
    // The host scales the page through its regions' resolution; the destination
    // prints what it is handed at actual size.
    EXPECT_NEAR(property(destination, 3015), 100, 1e-3);
    // The scan's own resolution over the scale: the destination asks for its own pixels.
    EXPECT_NEAR(property(destination, 3012), 300, 0.05);
    EXPECT_EQ(property(destination, 1075), 0);
    EXPECT_EQ(EVARIABLE::find("printer_default_res")->text(), "120");

    // Refused settings stop the job before a document exists.
    settings.variables = {{"printer_default_res", "lots"}};
    result = run_print_job(destination, pages(1), settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.reason, "\"lots\" is not a value for the engine variable printer_default_res");
    pw_set_print_output(nullptr);
}

TEST_F(PrintJobTest, AShrunkScanIsAskedForAtItsOwnSize) {
    // 8.5 x 11 inches at 40 dpi: fitting shrinks it into the printable area, and
    // 50% halves it; either way the destination must ask for the scan's own
    // pixels, so that nothing is resampled.
    samples::Raster r(340, 440, 3, 8);
    for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = (uint8_t)(i * 13);
    samples::PngOptions o;
    o.colour_type = 2;
    o.dpi = 40;
    samples::write_png(dir_.file("letter.png"), r, o);
    std::shared_ptr<const ImageFile> image = open_image(dir_.file("letter.png"));
    std::vector<JobPage> job(2, JobPage{image, 0, "letter.png"});

    std::optional<PrintableArea> area = printable_area("PDF");
    ASSERT_TRUE(area.has_value());
    EXPECT_FALSE(printable_area("no such printer").has_value());
    const float fit = predicted_page_scale(ScaleMode::Fit, 0, *area, page_canvas(PageRegions(job[0])));
    ASSERT_LT(fit, 1.0f);

    for (auto [mode, percent] : {std::pair{ScaleMode::Fit, 100.0f}, {ScaleMode::Percent, 50.0f}}) {
        SCOPED_TRACE((int)mode);
        PluginModule module(locate_module(PW_BIN_DIR));
        EDESTINATION& destination = *module.destination();
        pw_set_print_output(dir_.file("fit.pdf").c_str());
        JobSettings settings;
        settings.printer = "PDF";
        settings.scale = mode;
        settings.scale_percent = percent;
        std::atomic<bool> stop{false};
        size_t mark = err.count();
        JobResult result = run_print_job(destination, job, settings, quiet_, stop);
        ASSERT_EQ(result.outcome, JobOutcome::Printed) << result.reason;
        // Placed by the host: the regions state 40 dpi / scale, so at actual size
        // they print at the scale, and their own pixels are what is asked for.
        EXPECT_FLOAT_EQ((float)property(destination, 3015) / 100, 1.0f);
        int asked = 0;
        auto entries = err.entries();
        for (size_t i = mark; i < entries.size(); ++i)
            if (entries[i].message.find("pixels wanted") != std::string::npos) {
                ++asked;
                EXPECT_NE(entries[i].message.find("340 x 440 pixels wanted at "), std::string::npos)
                    << entries[i].message;
                EXPECT_NEAR(atof(entries[i].message.substr(entries[i].message.find(" at ") + 4).c_str()),
                            40 / (mode == ScaleMode::Fit ? fit : 0.5), 0.01)
                    << entries[i].message;
            }
        EXPECT_EQ(asked, 2);
        pw_set_print_output(nullptr);
    }
}

TEST_F(PrintJobTest, AnEnlargedPageIsAskedForNoMoreThanThePaperShows) {
    // One inch at 1200% and 2400 dpi would be a 28,800-pixel square bitmap
    // (2.5 GB); the PDF printer shows 600 dpi, on a page far smaller.
    samples::Raster r(50, 50, 3, 8);
    samples::PngOptions o;
    o.colour_type = 2;
    o.dpi = 50;
    samples::write_png(dir_.file("inch.png"), r, o);
    std::vector<JobPage> job{JobPage{open_image(dir_.file("inch.png")), 0, "inch.png"}};
    std::optional<PrintableArea> area = printable_area("PDF");
    ASSERT_TRUE(area.has_value());

    PluginModule module(locate_module(PW_BIN_DIR));
    pw_set_print_output(dir_.file("big.pdf").c_str());
    JobSettings settings;
    settings.printer = "PDF";
    settings.scale = ScaleMode::Percent;
    settings.scale_percent = 1200;
    settings.resolution = 2400;
    std::atomic<bool> stop{false};
    size_t mark = err.count();
    JobResult result = run_print_job(*module.destination(), job, settings, quiet_, stop);
    ASSERT_EQ(result.outcome, JobOutcome::Printed) << result.reason;
    bool capped = false, wanted = false;
    auto entries = err.entries();
    for (size_t i = mark; i < entries.size(); ++i) {
        capped = capped || entries[i].message.find("instead of 2400: the paper cannot show more") != std::string::npos;
        int w = 0, h = 0;
        if (sscanf(entries[i].message.c_str(), "inch.png, the page: %d x %d pixels wanted", &w, &h) == 2 ||
            sscanf(entries[i].message.c_str(), "inch.png, %*[^:]: %d x %d pixels wanted", &w, &h) == 2) {
            wanted = true;
            EXPECT_LE((double)w * h, 2.01 * area->width * area->height) << entries[i].message;
        }
    }
    EXPECT_TRUE(capped);
    EXPECT_TRUE(wanted);
    pw_set_print_output(nullptr);
}

TEST_F(PrintJobTest, AStopBeforeTheFirstPagePrintsNothing) {
    PluginModule module(locate_module(PW_BIN_DIR));
    std::string pdf = dir_.file("stopped.pdf");
    pw_set_print_output(pdf.c_str());
    JobSettings settings;
    settings.printer = "PDF";
    std::atomic<bool> stop{true};
    JobResult result = run_print_job(*module.destination(), pages(3), settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(result.pages_printed, 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    pw_set_print_output(nullptr);
}

TEST(InterruptWatch, CtrlCArrivesAsAMessageOnTheJobThread) {
    std::atomic<bool> stop{false};
    int notices = 0;
    {
        InterruptWatch watch(stop, [&] { ++notices; });
        kill(getpid(), SIGINT);
        // The stop flag is set at once, so a job that reads it between rows
        // need not wait for a message to be dispatched...
        for (int i = 0; i < 400 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(stop.load());
        // ...and the notice comes on the job thread when its queue is pumped,
        // as in an abort procedure, once.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(notices, 0);
        for (int i = 0; i < 200 && notices == 0; ++i) {
            InterruptWatch::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        InterruptWatch::pump();
        EXPECT_EQ(notices, 1);
    }
    // The handler is gone with the watch: a later posted cancel changes nothing.
    stop = false;
    PostThreadMessageA(GetCurrentThreadId(), InterruptWatch::cancel_message(), 0, 0);
    InterruptWatch::pump();
    EXPECT_FALSE(stop.load());
}

namespace {

// Pages made one by one, as a scanner's sheets are: `count` pages, then either
// the end or a failure.
class MadePages : public PageSource {
public:
    MadePages(std::vector<JobPage> pages, bool fail_after) : pages_(std::move(pages)), fail_after_(fail_after) {}
    Canvas planned_canvas() const override { return {600, 400}; }  // 300 x 200 pixels at 150 dpi
    bool next(const PageDemand& demand, JobPage& page) override {
        demands.push_back(demand);
        if (given_ == pages_.size()) {
            if (fail_after_) throw JobError("scanner: the document feeder jammed");
            return false;
        }
        page = pages_[given_++];
        return true;
    }
    std::vector<PageDemand> demands;

private:
    std::vector<JobPage> pages_;
    bool fail_after_;
    size_t given_ = 0;
};

}  // namespace

// The source learns the resolutions the destination will ask for before each
// page; an unknown number of pages prints all of them; a failure of the source
// after some pages cancels the whole document.
TEST_F(PrintJobTest, PagesFromASourceArriveOneByOneAndItsFailureCancelsTheDocument) {
    PluginModule module(locate_module(PW_BIN_DIR));
    EDESTINATION& destination = *module.destination();
    JobSettings settings;
    settings.printer = "PDF";  // 600 dpi
    settings.scale = ScaleMode::Percent;
    settings.scale_percent = 50;
    std::atomic<bool> stop{false};

    const std::string good = dir_.file("made.pdf");
    pw_set_print_output(good.c_str());
    MadePages three(pages(3), false);
    JobResult result = run_print_job(destination, three, settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Printed) << result.reason;
    EXPECT_EQ(result.pages_printed, 3);
    EXPECT_EQ(result.pages, 3);
    ASSERT_EQ(three.demands.size(), 4u);  // the fourth call found no page
    EXPECT_DOUBLE_EQ(three.demands[0].photo_resolution, 300);  // 600 x 50 %
    EXPECT_DOUBLE_EQ(three.demands[0].line_resolution, 150);   // 300 x 50 %
    EXPECT_TRUE(std::filesystem::exists(good));

    const std::string failed = dir_.file("failed.pdf");
    pw_set_print_output(failed.c_str());
    MadePages jam(pages(2), true);
    result = run_print_job(destination, jam, settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.reason, "scanner: the document feeder jammed");
    EXPECT_EQ(result.pages_printed, 2);
    EXPECT_FALSE(std::filesystem::exists(failed));

    // A source that fails because the user stopped the job is a stop.
    stop = false;
    const std::string stopped = dir_.file("stopped.pdf");
    pw_set_print_output(stopped.c_str());
    struct StoppedWhileWaiting : PageSource {
        std::atomic<bool>* stop;
        bool next(const PageDemand&, JobPage&) override {
            *stop = true;
            throw JobError("scanner: stopped by the user");
        }
    } waiting;
    waiting.stop = &stop;
    result = run_print_job(destination, waiting, settings, quiet_, stop);
    EXPECT_EQ(result.outcome, JobOutcome::Cancelled) << result.reason;
    EXPECT_FALSE(std::filesystem::exists(stopped));
}
