// Output that cannot be written: a full disk, a folder nobody may write to, and
// a print that fails half way over an existing file. Each time the user gets a
// non-zero exit and one line saying why, and nothing that looks printed is left.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_util.h"

using namespace faults;

namespace {

struct OutputFaults : ::testing::Test {
    TempDir home;
    std::string scan = home.file("scan.tif");
    void SetUp() override { write_scan(scan, 3); }
};

}  // namespace

TEST_F(OutputFaults, AFullDiskIsAFailureWithItsReason) {
    // Small and large documents: a small one fits in the write buffer and only
    // fails when the buffer is flushed at the end.
    struct Case {
        const char* printer;
        int pages;
        int side;
    } cases[] = {{"PDF", 1, 8}, {"PDF", 3, 240}, {"Fax", 1, 8}, {"Fax", 3, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + std::to_string(c.pages) + " pages");
        write_scan(scan, c.pages, c.side, c.side);
        RunResult run = run_lucentra(home, {"print", scan, "--printer", c.printer, "--output", "/dev/full"});
        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(last_line(run).find("No space left on device"), std::string::npos) << run.err;
    }
}

TEST_F(OutputFaults, AFolderThatCannotBeWrittenIsNamed) {
    // As root every folder is writable, so use one the kernel refuses to anyone.
    std::string folder = home.file("locked");
    fs::create_directory(folder);
    chmod(folder.c_str(), 0555);
    if (geteuid() == 0) folder = "/proc/self";
    for (const char* printer : {"PDF", "PNG", "Fax"}) {
        SCOPED_TRACE(printer);
        const std::string out = folder + "/out.pdf";
        RunResult run = run_lucentra(home, {"print", scan, "--printer", printer, "--output", out});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(last_line(run).find("cannot write '" + folder + "/out"), std::string::npos) << run.err;
        // The folder is at fault, not the file.
        EXPECT_NE(last_line(run).find("the folder '" + folder + "' cannot be written to"), std::string::npos)
            << run.err;
        if (geteuid() != 0) EXPECT_TRUE(entries(folder).empty());
    }
    chmod(home.file("locked").c_str(), 0755);
}

TEST_F(OutputFaults, AFailedPrintLeavesTheExistingFileAsItWas) {
    // The second input's data ends half way: the document fails on page 4.
    const std::string broken = home.file("broken.png");
    write_truncated_png(broken);
    fs::create_directory(home.file("out"));
    for (const char* printer : {"PDF", "Fax"}) {
        SCOPED_TRACE(printer);
        const std::string out = home.file("out/printed.file");
        lucentra::samples::write_bytes(out, {'k', 'e', 'e', 'p'});
        RunResult run = run_lucentra(home, {"print", scan, broken, "--printer", printer, "--output", out});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(last_line(run).find("broken.png"), std::string::npos) << run.err;
        EXPECT_EQ(lucentra::test::slurp(out), "keep");
        // No temporary file beside it either.
        EXPECT_EQ(entries(home.file("out")), std::vector<std::string>{"printed.file"});
    }
}

TEST_F(OutputFaults, AnOutputThatIsAnInputIsRefusedAndTheScanKept) {
    // The same file by any name: itself, a hard link, a layout's scan, the page
    // file the PNG printer derives from its output name, the log.
    fs::create_hard_link(scan, home.file("link.tif"));
    const std::string layout = home.file("page.json");
    lucentra::samples::write_bytes(layout, [] {
        std::string j = R"({"pages": [{"scan": "scan.tif", "regions": [{"class": "gray-photo", "box": [1, 1, 50, 50]}]}]})";
        return std::vector<uint8_t>(j.begin(), j.end());
    }());
    const std::string before = lucentra::test::slurp(scan);
    const std::vector<std::string> cases[] = {
        {scan, "--output", scan},
        {scan, "--printer", "Fax", "--output", home.file("link.tif")},
        {layout, "--printer", "PDF", "--output", scan},
        {layout, "--output", layout},
        {home.file("link.tif"), "--printer", "PNG", "--output", home.file("scan.tif-%d")},
        {scan, "--log", home.file("link.tif")},
    };
    fs::rename(scan, home.file("scan.tif-1"));
    fs::create_hard_link(home.file("scan.tif-1"), scan);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"print"};
        args.insert(args.end(), c.begin(), c.end());
        SCOPED_TRACE(args.back());
        RunResult run = run_lucentra(home, args);
        EXPECT_NE(run.status, 0) << run.err;
        EXPECT_NE(last_line(run).find("is the input"), std::string::npos) << run.err;
        EXPECT_EQ(lucentra::test::slurp(scan), before);
        EXPECT_EQ(lucentra::test::slurp(layout).substr(0, 10), "{\"pages\": ");
    }
    // Nothing left beside them.
    EXPECT_EQ(entries(home.path()), (std::vector<std::string>{"config", "link.tif", "page.json", "scan.tif",
                                                              "scan.tif-1", "scratch"}));
}

TEST_F(OutputFaults, AReplacedFileKeepsItsModeAndLongNamesFit) {
    // A private print stays private when it is printed again.
    const std::string out = home.file("private.pdf");
    lucentra::samples::write_bytes(out, {'o', 'l', 'd'});
    chmod(out.c_str(), 0600);
    RunResult run = run_lucentra(home, {"print", scan, "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(lucentra::test::slurp(out), "old");

    // Names up to the file system's limit (255 bytes), though the hidden
    // temporary beside them adds to the name.
    fs::create_directory(home.file("long"));
    for (size_t length : {240u, 247u, 251u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = home.file("long/" + std::string(length - 4, 'n') + ".pdf");
        RunResult r = run_lucentra(home, {"print", scan, "--output", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_EQ(entries(home.file("long")).size(), 4u);  // no temporary left
}

TEST_F(OutputFaults, ALogThatCannotBeWrittenIsSaidOnce) {
    RunResult run = run_lucentra(home, {"print", scan, "--output", home.file("out.pdf"), "--log", "/dev/full", "-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    size_t first = run.err.find("cannot write the log file /dev/full: No space left on device");
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot write the log file", first + 1), std::string::npos) << run.err;
}

TEST_F(OutputFaults, APipeNobodyReadsIsRefusedAtOnce) {
    const std::string fifo = home.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult run = run_lucentra(home, {"print", scan, "--output", fifo},
                                 [](pid_t pid, const std::string&) { kill_after(pid, 10); });
    EXPECT_FALSE(run.signalled) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(last_line(run).find("no program is reading the pipe"), std::string::npos) << run.err;
}
