// A damaged registry file: what can be read still is, the user is told which
// file is damaged, printing goes on (the plug-in is found beside lucentra), and
// the first write keeps the damaged file as registry.bak.
#include <sys/stat.h>
#include <sys/wait.h>

#include "fault_util.h"

using namespace faults;

namespace {

const std::string kPrefs = "HKCU\\Software\\Velmora\\VL Lucentra LT\\Preferences";
const std::string kPwreg = std::string(PW_BIN_DIR) + "/pwreg";

struct RegistryFaults : ::testing::Test {
    TempDir home;
    std::string file = home.file("config/pagewright/registry");
    // ProgramDir's line is cut off inside its text, and bytes no editor wrote follow.
    const std::string damaged = "PAGEWRIGHT REGISTRY 1\n"
                                "[HKEY_CURRENT_USER\\Software\\Velmora\\VL Lucentra LT\\Preferences]\n"
                                "\"ProgramDir\"=1:\"/opt/lucen\n"
                                "\"Kept\"=1:\"yes\\x00\"\n" +
                                std::string("\0\xff garbage\n", 11);
    void SetUp() override {
        fs::create_directories(home.file("config/pagewright"));
        lucentra::samples::write_bytes(file, std::vector<uint8_t>(damaged.begin(), damaged.end()));
    }
    RunResult run(std::vector<std::string> args) {
        return lucentra::test::run_program(args, {{"XDG_CONFIG_HOME", home.file("config")}}, home.path());
    }
    bool says_damaged(const RunResult& r) const {
        return r.err.find(file + ": 2 damaged lines skipped") != std::string::npos;
    }
};

}  // namespace

TEST_F(RegistryFaults, WhatIsReadableStaysReadableAndTheUserIsTold) {
    RunResult lost = run({kPwreg, "get", kPrefs, "ProgramDir"});
    EXPECT_NE(lost.status, 0);
    EXPECT_TRUE(says_damaged(lost)) << lost.err;
    RunResult kept = run({kPwreg, "get", kPrefs, "Kept"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "yes\n");
}

TEST_F(RegistryFaults, PrintingGoesOnWithThePluginBesideLucentra) {
    write_scan(home.file("scan.tif"), 1);
    RunResult r = run({kLucentra, "print", home.file("scan.tif"), "--output", home.file("out.pdf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(says_damaged(r)) << r.err;
    EXPECT_TRUE(fs::exists(home.file("out.pdf")));
}

TEST_F(RegistryFaults, TheFirstWriteKeepsTheDamagedFile) {
    RunResult set = run({kPwreg, "set", kPrefs, "ProgramDir", "/opt/lucentra"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(lucentra::test::slurp(file + ".bak") == damaged);
    RunResult dir = run({kPwreg, "get", kPrefs, "ProgramDir"});
    EXPECT_EQ(dir.out, "/opt/lucentra\n");
    EXPECT_FALSE(says_damaged(dir)) << "the rewritten file is whole: " << dir.err;
    EXPECT_EQ(run({kPwreg, "get", kPrefs, "Kept"}).out, "yes\n");
}

// A registry or printers file that is a device or a pipe is no settings file:
// it is said once and read as empty, and nothing waits for it or reads it for
// ever (a link to /dev/zero once ended every program with std::bad_alloc, a
// fifo held them up). A file beyond the size limit is treated the same.
TEST_F(RegistryFaults, ADeviceAPipeOrAHugeFileIsNotReadAsSettings) {
    // Whatever happens, nothing may run longer than this.
    auto deadline = [](pid_t pid, const std::string&) { kill_after(pid, 10); };
    write_scan(home.file("scan.tif"), 1);
    const std::string printers = home.file("config/pagewright/printers");
    for (const char* kind : {"zero", "fifo", "huge"}) {
        SCOPED_TRACE(kind);
        for (const std::string& path : {file, printers}) {
            fs::remove(path);
            if (std::string(kind) == "zero") fs::create_symlink("/dev/zero", path);
            if (std::string(kind) == "fifo") ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            if (std::string(kind) == "huge") {
                lucentra::samples::write_bytes(path, {'#'});
                fs::resize_file(path, 5u << 20);
            }
        }
        const char* says = std::string(kind) == "huge" ? "is larger than 4 MB" : "is not a regular file";

        RunResult get = lucentra::test::run_program({kPwreg, "get", kPrefs, "Kept"},
                                                    {{"XDG_CONFIG_HOME", home.file("config")}}, home.path(), deadline);
        EXPECT_FALSE(get.signalled) << get.err;
        EXPECT_EQ(get.status, 1) << get.err;
        EXPECT_NE(get.err.find(file + ": " + says), std::string::npos) << get.err;

        RunResult print = lucentra::test::run_program(
            {kLucentra, "print", home.file("scan.tif"), "--output", home.file("out.pdf")},
            {{"XDG_CONFIG_HOME", home.file("config")}}, home.path(), deadline);
        EXPECT_EQ(print.status, 0) << print.err;
        EXPECT_NE(print.err.find(printers + " " + says), std::string::npos) << print.err;
        EXPECT_NE(print.err.find("; only the built-in printers are offered"), std::string::npos) << print.err;
        EXPECT_LT(print.peak_rss_kb, 200 * 1024);
        EXPECT_TRUE(fs::exists(home.file("out.pdf")));
        fs::remove(home.file("out.pdf"));
    }
    // Writing a value replaces the huge file and keeps it aside.
    RunResult set = run({kPwreg, "set", kPrefs, "Kept", "again"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(fs::file_size(file + ".bak"), 5u << 20);
    EXPECT_EQ(run({kPwreg, "get", kPrefs, "Kept"}).out, "again\n");
}
