// Printing through a real CUPS server: a private cupsd (cups_server.h) whose
// queues send scans through pagewright-filter to a loopback ippeveprinter, with
// jobs submitted by the server's own clients (lp, cancel) and by lucentra.
#include <gtest/gtest.h>
#include <cups/cups.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "../platform/ipp_fixture.h"
#include "cups/job_watch.h"
#include "cups_server.h"
#include "host_test_util.h"
#include "page_ink.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;
namespace fs = std::filesystem;

namespace {

const std::string kBin = PW_BIN_DIR;

// A 300-dpi, 2 x 2 inch scan whose top-left quarter is black: printed at its
// own size, the black square is one inch wide near the page's top-left corner.
void write_square_scan(const std::string& path, int pages = 1) {
    samples::Raster r(600, 600, 1, 8);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) r.set(x, y, 0, x < 300 && y < 300 ? 0 : 255);
    if (pages == 1 && path.size() > 4 && path.substr(path.size() - 4) == ".png") {
        samples::PngOptions o;
        o.dpi = 300;
        samples::write_png(path, r, o);
        return;
    }
    std::vector<samples::TiffPage> list(pages);
    for (auto& p : list) {
        p.raster = r;
        p.xres = 300;
        p.compression = 8;
    }
    samples::write_tiff(path, list);
}

// A long job: `pages` Letter pages of 1-bit G4 at 300 dpi.
void write_long_scan(const std::string& path, int pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const int w = 2550, h = 3300;
    std::vector<uint8_t> row((w + 7) / 8);
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, (uint16_t)COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, (uint16_t)PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, (uint16_t)RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, (uint32_t)FILETYPE_PAGE);
        for (int y = 0; y < h; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = (uint8_t)(((y / 8 + (int)i) % 3 == 0) ? 0xF0 : 0x00);
            TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

struct PdfInfo {
    int pages = 0;
    double width = 0, height = 0;  // points, first page
    std::string title;
};

PdfInfo pdf_info(const std::string& path) {
    PdfInfo info;
    std::string text = shell("pdfinfo " + path);
    std::smatch m;
    if (std::regex_search(text, m, std::regex("Pages:\\s+(\\d+)"))) info.pages = std::stoi(m[1]);
    if (std::regex_search(text, m, std::regex("Page size:\\s+([\\d.]+) x ([\\d.]+)"))) {
        info.width = std::stod(m[1]);
        info.height = std::stod(m[2]);
    }
    if (std::regex_search(text, m, std::regex("Title:\\s+(.*)"))) info.title = m[1];
    return info;
}

// A server with the filter installed, a loopback printer and a queue for it.
class CupsPrinting : public ::testing::Test {
protected:
    void SetUp() override {}

    // `formats` as ippeveprinter's -f; the queue is added with lucentra queue add.
    void start(const std::string& formats = "application/pdf,image/pwg-raster", bool colour = true) {
        ASSERT_TRUE(printer_.start("pw-cups-test", colour, formats)) << printer_.error();
        ASSERT_TRUE(server_.start(kBin, std::string(PW_TEST_DATA) + "/../../host/cups/pagewright.convs"))
            << server_.error();
        RunResult add = lucentra({"queue", "add", "Q", "--device", printer_.uri()});
        ASSERT_EQ(add.status, 0) << add.err;
    }

    RunResult lucentra(const std::vector<std::string>& args) {
        std::vector<std::string> all{kBin + "/lucentra"};
        all.insert(all.end(), args.begin(), args.end());
        auto env = server_.env();
        env["XDG_CONFIG_HOME"] = dir_.file("config");
        return run_program(all, env, dir_.path());
    }

    // Runs one of the server's clients (lp, cancel, lpstat) against the server.
    std::string client(const std::string& command, int* status = nullptr) {
        return shell("CUPS_SERVER=" + server_.address() + " " + command, status);
    }

    // Submits with lp; the job's id.
    int lp(const std::string& args) {
        int status = -1;
        std::string out = client("lp -d Q " + args, &status);
        std::smatch m;
        EXPECT_EQ(status, 0) << out;
        if (!std::regex_search(out, m, std::regex("request id is Q-(\\d+)"))) return 0;
        return std::stoi(m[1]);
    }

    cups::JobEnd wait_job(int id) {
        std::atomic<bool> stop{false};
        std::thread timer([&] {
            for (int i = 0; i < 600 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = true;
        });
        cups::JobEnd end;
        try {
            end = cups::wait_for_job("ipp://" + server_.address() + "/printers/Q", id, stop, {});
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        stop = true;
        timer.join();
        return end;
    }

    // A keyword attribute of queue Q, as the server reports it ("" when it has none).
    std::string printer_attribute(const std::string& name) {
        http_t* http = httpConnect2("127.0.0.1", server_.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000,
                                    nullptr);
        if (!http) return "";
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        const std::string uri = "ipp://" + server_.address() + "/printers/Q";
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name.c_str());
        ipp_t* response = cupsDoRequest(http, request, "/");
        std::string value;
        if (ipp_attribute_t* a = ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) {
            const char* text = ippGetString(a, 0, nullptr);
            value = text ? text : "";
        }
        ippDelete(response);
        httpClose(http);
        return value;
    }

    // Processes running our filter (the server's copy of it).
    int filters_running() {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            std::error_code e2;
            auto exe = fs::read_symlink(entry.path() / "exe", e2);
            if (!e2 && exe.string() == server_.filter_path()) ++n;
        }
        return n;
    }

    IppPrinter printer_;
    CupsServer server_;
    TempDir dir_;
};

TEST_F(CupsPrinting, LpPrintsAScanThroughTheFilterAndThePrinterShowsIt) {
    start();
    write_square_scan(dir_.file("scan.tif"), 2);
    int id = lp(dir_.file("scan.tif"));
    ASSERT_GT(id, 0);
    cups::JobEnd end = wait_job(id);
    EXPECT_EQ(end.state_name, "completed") << end.reason << CupsServer::read_file(server_.error_log());
    auto documents = printer_.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    PdfInfo info = pdf_info(documents[0]);
    EXPECT_EQ(info.title, "VL Lucentra LT");  // made by the destination, not by cups-filters
    EXPECT_EQ(info.pages, 2);
    // The scan at its own size: a one-inch black square, on the page.
    Gray page = render(documents[0], dir_.path(), 50);
    Ink k = ink(page, 50);
    EXPECT_NEAR(k.right - k.left, 1.0, 0.06);
    EXPECT_NEAR(k.bottom - k.top, 1.0, 0.06);
    EXPECT_LT(k.right, 8.5);
    EXPECT_LT(k.bottom, 11.0);
    const std::string log = CupsServer::read_file(server_.error_log());
    EXPECT_NE(log.find("pagewright-filter (image/tiff to printer/Q"), std::string::npos);
}

TEST_F(CupsPrinting, JobOptionsReachTheFilter) {
    start();
    write_square_scan(dir_.file("scan.tif"), 3);
    int id = lp("-o media=A4 -o page-ranges=2-3 -o fit-to-page -o print-color-mode=monochrome " + dir_.file("scan.tif"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(wait_job(id).state_name, "completed") << CupsServer::read_file(server_.error_log());
    auto documents = printer_.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    PdfInfo info = pdf_info(documents[0]);
    EXPECT_EQ(info.pages, 2);
    EXPECT_NEAR(info.width, 595.3, 1);  // A4
    EXPECT_NEAR(info.height, 841.9, 1);
    // Fitted to the printable width: the square is half of it, far more than an inch.
    Ink k = ink(render(documents[0], dir_.path(), 30), 30);
    EXPECT_GT(k.right - k.left, 3.5);
    EXPECT_NE(shell("pdfimages -list " + documents[0]).find("gray"), std::string::npos);
}

// Resolution and colour space of a PWG raster document's first page.
struct PwgPage {
    unsigned xdpi = 0, ydpi = 0, colour_space = 0;
};
PwgPage pwg_page(const std::string& data) {
    auto be32 = [&](size_t at) {
        if (data.size() < at + 4) return 0u;
        const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + at;
        return (unsigned)b[0] << 24 | (unsigned)b[1] << 16 | (unsigned)b[2] << 8 | b[3];
    };
    // "RaS2", then the page header: HWResolution at 276, cupsColorSpace at 400.
    return {be32(4 + 276), be32(4 + 280), be32(4 + 400)};
}

TEST_F(CupsPrinting, APrinterTakingOnlyPwgRasterGetsPwgRasterAtTheJobsResolutionAndColour) {
    start("image/pwg-raster");
    write_square_scan(dir_.file("scan.png"));
    // The queue's defaults: ippeveprinter's normal quality is 600 dpi, in colour.
    int id = lp(dir_.file("scan.png"));
    ASSERT_EQ(wait_job(id).state_name, "completed") << CupsServer::read_file(server_.error_log());
    auto documents = printer_.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);
    const std::string first = documents[0];
    std::string data = IppPrinter::read_file(first);
    EXPECT_EQ(data.substr(0, 4), "RaS2");
    PwgPage page = pwg_page(data);
    EXPECT_EQ(page.xdpi, 600u);
    EXPECT_EQ(page.colour_space, 19u);  // sRGB

    // The job's printer-resolution, among the queue's print qualities, and
    // print-color-mode: 300 dpi in gray.
    id = lp("-o printer-resolution=300dpi -o print-color-mode=monochrome " + dir_.file("scan.png"));
    ASSERT_EQ(wait_job(id).state_name, "completed") << CupsServer::read_file(server_.error_log());
    documents = printer_.wait_for_documents(2);
    ASSERT_EQ(documents.size(), 2u);
    page = pwg_page(IppPrinter::read_file(documents[0] == first ? documents[1] : documents[0]));
    EXPECT_EQ(page.xdpi, 300u);
    EXPECT_EQ(page.ydpi, 300u);
    EXPECT_EQ(page.colour_space, 18u);  // sGray
}

TEST_F(CupsPrinting, LucentraPrintWaitsForTheCompletedJob) {
    start();
    write_square_scan(dir_.file("scan.png"));
    RunResult run = lucentra({"print", dir_.file("scan.png"), "--printer", "Q", "--wait"});
    ASSERT_EQ(run.status, 0) << run.err << CupsServer::read_file(server_.error_log());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("Printed 1 page on \"Q\" as job (\\d+)\n"))) << run.out;
    EXPECT_NE(run.out.find("Job " + std::string(m[1]) + " on \"Q\" completed"), std::string::npos) << run.out;
    EXPECT_EQ(printer_.wait_for_documents(1).size(), 1u);
}

TEST_F(CupsPrinting, CancelStopsTheFilterAndLeavesTheQueueReady) {
    start();
    write_long_scan(dir_.file("long.tif"), 150);
    int id = lp(dir_.file("long.tif"));
    ASSERT_GT(id, 0);
    // Cancel once the filter is at work.
    for (int i = 0; i < 300 && filters_running() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(filters_running(), 0) << "the filter never started";
    int status = -1;
    std::string out = client("cancel Q-" + std::to_string(id), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(wait_job(id).state_name, "canceled");
    for (int i = 0; i < 100 && filters_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(filters_running(), 0);
    // Nothing reached the printer, and the filter's temporary files are gone.
    EXPECT_TRUE(printer_.documents().empty());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server_.dir() + "/tmp", ec))
        EXPECT_EQ(entry.path().filename().string().rfind("pagewright-", 0), std::string::npos) << entry.path();
    // The queue goes on with the next job. cupsd marks it idle once it has
    // finished ending the cancelled job, a moment after the filter is gone.
    std::string state = client("lpstat -p Q");
    for (int i = 0; i < 200 && state.find("idle") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = client("lpstat -p Q");
    }
    EXPECT_NE(state.find("idle"), std::string::npos) << state;
    write_square_scan(dir_.file("next.png"));
    int next = lp(dir_.file("next.png"));
    EXPECT_EQ(wait_job(next).state_name, "completed");
}

TEST_F(CupsPrinting, ADamagedScanStopsItsJobWithTheFiltersErrorAndTheQueueGoesOn) {
    start();
    // A job the printer refuses is aborted rather than the queue stopped for everyone.
    EXPECT_EQ(printer_attribute("printer-error-policy"), "abort-job");
    write_square_scan(dir_.file("scan.png"));
    auto bytes = samples::read_bytes(dir_.file("scan.png"));
    bytes.resize(bytes.size() / 2);  // the image data stops half way
    samples::write_bytes(dir_.file("damaged.png"), bytes);
    int id = lp(dir_.file("damaged.png"));
    cups::JobEnd end = wait_job(id);
    // The server stops a job whose filter failed, whatever the queue's error
    // policy (which is for the printer's failures), with the filter's reason.
    EXPECT_EQ(end.state_name, "stopped") << end.reason;
    EXPECT_NE(end.reason.find("damaged.png: corrupt"), std::string::npos) << end.reason;
    const std::string log = CupsServer::read_file(server_.error_log());
    std::smatch m;
    EXPECT_TRUE(std::regex_search(log, m, std::regex("E \\[[^\\]]+\\] \\[Job " + std::to_string(id) + "\\] damaged.png: corrupt")))
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(printer_.documents().empty());
    EXPECT_EQ(filters_running(), 0);
    // The queue stays ready and prints the next scan.
    EXPECT_NE(client("lpstat -p Q").find("idle"), std::string::npos) << client("lpstat -p Q");
    int next = lp(dir_.file("scan.png"));
    EXPECT_EQ(wait_job(next).state_name, "completed");
    EXPECT_EQ(printer_.wait_for_documents(1).size(), 1u);
}

TEST_F(CupsPrinting, QueuesForAFileDeviceAreAddedListedAndRemoved) {
    start();
    const std::string target = server_.out_dir() + "/scans.pdf";
    RunResult add = lucentra({"queue", "add", "F", "--device", "file://" + target});
    ASSERT_EQ(add.status, 0) << add.err;
    RunResult list = lucentra({"queue", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("F\tfile://" + target + "\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Q\t" + printer_.uri() + "\tidle\tpagewright"), std::string::npos) << list.out;

    write_square_scan(dir_.file("scan.png"));
    int status = -1;
    std::string out = client("lp -d F " + dir_.file("scan.png"), &status);
    ASSERT_EQ(status, 0) << out;
    for (int i = 0; i < 200 && pdf_info(target).pages == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pdf_info(target).pages, 1) << CupsServer::read_file(server_.error_log());

    EXPECT_EQ(lucentra({"queue", "remove", "F"}).status, 0);
    EXPECT_EQ(lucentra({"queue", "list"}).out.find("F\t"), std::string::npos);
    RunResult bad = lucentra({"queue", "add", "S", "--device", "socket://localhost:9100"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the device must be an IPP printer"), std::string::npos) << bad.err;
}

}  // namespace
