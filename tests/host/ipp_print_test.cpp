// lucentra printing to a real IPP printer: ippeveprinter on loopback.
#include <gtest/gtest.h>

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

std::string colour_scan(const TempDir& dir) {
    samples::Raster scan(850, 1100, 3, 8);
    for (size_t i = 0; i < scan.data.size(); ++i) scan.data[i] = (uint8_t)(i % 3 == 0 ? 255 : i % 251);
    samples::PngOptions o;
    o.colour_type = 2;
    o.dpi = 100;
    samples::write_png(dir.file("scan.png"), scan, o);
    return dir.file("scan.png");
}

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

    RunResult run = run_lucentra({"print", scan, scan, "--printer", printer.uri()}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The result line names the printer and the job it made.
    auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(run.out, "Printed 2 pages on \"" + printer.uri() + "\" as job " + jobs[0]["job-id"] + "\n");
    EXPECT_EQ(jobs[0]["job-name"], "VL Lucentra LT");
    auto documents = printer.wait_for_documents(1);
    ASSERT_EQ(documents.size(), 1u);  // one job for the whole document
    std::string document = IppPrinter::read_file(documents[0]);
    // PDF or PWG raster, whichever the printer was sent.
    EXPECT_TRUE(document.rfind("%PDF-", 0) == 0 || document.rfind("RaS2", 0) == 0) << document.substr(0, 8);
    if (document.rfind("%PDF-", 0) == 0) {
        int status = -1;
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
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    double w = 0, h = 0;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"print", scan, "-d", printer.uri()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = run_lucentra(args, dir);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("lucentra: printer '" + printer.uri() + "' " + c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(printer.jobs().empty());
}
