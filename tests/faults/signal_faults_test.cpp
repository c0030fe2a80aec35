// Signals that end a job: Ctrl-C, SIGTERM (as `timeout` and service managers
// send it) and SIGHUP (a closed terminal). Every one ends the job promptly,
// twice ends the program at once, a job blocked where it cannot look is ended
// anyway, and no hidden temporary file is ever left beside the output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fault_util.h"

using namespace faults;

namespace {

struct SignalFaults : ::testing::Test {
    TempDir home;
    std::string scan = home.file("scan.tif");
    std::string out_dir = home.file("out");
    void SetUp() override {
        write_scan(scan, 1, 1200, 1500);
        fs::create_directories(out_dir);
    }
    // Prints the scan `pages` times to `output`; once `cue` is on stderr, sends
    // each of `signals` (50 ms apart). The program has 10 seconds from then.
    RunResult print(int pages, const std::string& output, std::vector<int> signals, const std::string& cue,
                    bool* sent) {
        // The last run's stderr must not give the cue before this run starts.
        fs::remove(home.file("scratch/stderr.txt"));
        std::vector<std::string> args = {"print"};
        for (int i = 0; i < pages; ++i) args.push_back(scan);
        args.insert(args.end(), {"--output", output});
        return run_lucentra(home, args, [&](pid_t pid, const std::string& err_path) {
            for (int i = 0; i < 1500 && !*sent; ++i) {
                if (lucentra::test::slurp(err_path).find(cue) != std::string::npos) {
                    for (int sig : signals) {
                        kill(pid, sig);
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    *sent = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill_after(pid, 10);
        });
    }
};

}  // namespace

TEST_F(SignalFaults, EverySignalThatEndsAJobLeavesNothing) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool sent = false;
        RunResult run = print(20, out_dir + "/doc.pdf", {sig}, "page 2 of 20", &sent);
        ASSERT_TRUE(sent) << run.err;
        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 130) << run.err;
        EXPECT_NE(last_line(run).find("stopped by the user"), std::string::npos) << run.err;
        EXPECT_TRUE(entries(out_dir).empty());
    }
}

TEST_F(SignalFaults, ASecondSignalEndsTheProgramAtOnceWithoutItsTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        bool sent = false;
        RunResult run = print(20, out_dir + "/doc.pdf", {sig, sig}, "page 2 of 20", &sent);
        ASSERT_TRUE(sent) << run.err;
        // Either the first signal stopped the job within the 50 ms, or the
        // second ended the program by the signal; never anything left behind.
        EXPECT_TRUE(run.status == 130 || (run.signalled && run.status == 128 + sig)) << run.status << run.err;
        EXPECT_TRUE(entries(out_dir).empty());
    }
}

TEST_F(SignalFaults, AJobBlockedOnItsOutputIsEndedAnyway) {
    // A reader that opens the pipe and never reads: the job blocks in a write
    // once the pipe is full, where no stop flag can reach it.
    const std::string fifo = out_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool full = false;
    std::vector<std::string> args = {"print"};
    for (int i = 0; i < 20; ++i) args.push_back(scan);
    args.insert(args.end(), {"--output", fifo});
    RunResult run = run_lucentra(home, args, [&](pid_t pid, const std::string&) {
        // Once the pipe holds all it can, the job is blocked writing.
        int queued = 0;
        for (int i = 0; i < 1000 && !full; ++i) {
            full = ioctl(reader, FIONREAD, &queued) == 0 && queued >= 65536;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
        kill_after(pid, 10);
    });
    close(reader);
    ASSERT_TRUE(full) << run.err;
    // Ended by the grace period's end (SIGTERM), not by the test's SIGKILL.
    EXPECT_TRUE(run.signalled) << run.err;
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.err.find("the job did not stop in time; ended"), std::string::npos) << run.err;
}
