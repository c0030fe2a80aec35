// Signals that end a job: Ctrl-C, SIGTERM (as `timeout` and service managers
// send it) and SIGHUP (a closed terminal). Every one ends the job promptly,
// twice ends the program at once, a job blocked where it cannot look is ended
// anyway, and no temporary file is ever left: not the hidden one beside the
// output, not the copy of standard input, not a metafile's part file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
        EXPECT_TRUE(entries(temporary_dir(home)).empty());
    }
}

TEST_F(SignalFaults, AJobStartedUnderNohupGoesOnWhenItsTerminalCloses) {
    bool sent = false;
    lucentra::test::ChildSetup nohup;
    nohup.ignored_signals = {SIGHUP};
    std::vector<std::string> args = {"print"};
    for (int i = 0; i < 20; ++i) args.push_back(scan);
    args.insert(args.end(), {"--output", out_dir + "/doc.pdf"});
    RunResult run = run_lucentra(
        home, args,
        [&](pid_t pid, const std::string& err_path) {
            for (int i = 0; i < 1500 && !sent; ++i) {
                if (lucentra::test::slurp(err_path).find("page 2 of 20") != std::string::npos) {
                    kill(pid, SIGHUP);
                    sent = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill_after(pid, 60);
        },
        nohup);
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries(out_dir), std::vector<std::string>{"doc.pdf"});
}

TEST_F(SignalFaults, TheCopyOfStandardInputGoesWhateverEndsTheProgram) {
    // Still reading: standard input is a pipe that has given half a scan and
    // stays open. Nothing of the job exists yet; the signal ends the program as
    // it would any other.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string fifo = home.file("stdin.fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string bytes = lucentra::test::slurp(scan);
        bool copying = false;
        lucentra::test::ChildSetup from_pipe;
        from_pipe.stdin_path = fifo;
        RunResult run = run_lucentra(
            home, {"print", "-", "--output", out_dir + "/doc.pdf"},
            [&](pid_t pid, const std::string&) {
                // The child opens the pipe for reading as it starts.
                int writer = -1;
                for (int i = 0; i < 1000 && writer < 0; ++i) {
                    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (writer >= 0) {
                    ssize_t put = write(writer, bytes.data(), 4096);
                    for (int i = 0; i < 1000 && put == 4096 && !copying; ++i) {
                        for (const std::string& name : entries(temporary_dir(home)))
                            copying = copying || fs::file_size(temporary_dir(home) + "/" + name) == 4096;
                        if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    if (copying) kill(pid, sig);
                }
                kill_after(pid, 10);
                if (writer >= 0) close(writer);
            },
            from_pipe);
        ASSERT_TRUE(copying) << run.err;
        EXPECT_TRUE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 128 + sig) << run.err;
        EXPECT_TRUE(entries(temporary_dir(home)).empty());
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
    // With the scans named, and with one scan of 20 pages on standard input,
    // whose copy must go too.
    const std::string pages = home.file("pages.tif");
    write_scan(pages, 20, 1200, 1500);
    for (bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "standard input" : "files");
        // A reader that opens the pipe and never reads: the job blocks in a write
        // once the pipe is full, where no stop flag can reach it.
        const std::string fifo = out_dir + "/fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        bool full = false;
        std::vector<std::string> args = {"print"};
        lucentra::test::ChildSetup setup;
        if (from_stdin) {
            args.push_back("-");
            setup.stdin_path = pages;
        } else {
            for (int i = 0; i < 20; ++i) args.push_back(scan);
        }
        args.insert(args.end(), {"--output", fifo});
        RunResult run = run_lucentra(
            home, args,
            [&](pid_t pid, const std::string&) {
                // Once the pipe holds all it can, the job is blocked writing.
                int queued = 0;
                for (int i = 0; i < 1000 && !full; ++i) {
                    full = ioctl(reader, FIONREAD, &queued) == 0 && queued >= 65536;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(pid, SIGTERM);
                kill_after(pid, 10);
            },
            setup);
        close(reader);
        ASSERT_TRUE(full) << run.err;
        // Ended by the grace period's end (SIGTERM), not by the test's SIGKILL.
        EXPECT_TRUE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
        EXPECT_NE(run.err.find("the job did not stop in time; ended"), std::string::npos) << run.err;
        EXPECT_TRUE(entries(temporary_dir(home)).empty());
    }
}

TEST_F(SignalFaults, AMetafileEndedWhileBeingWrittenLeavesNoPartFile) {
    // A 4000 x 4000 gray photo: a 16 MB metafile, whose writing is caught by
    // watching the folder; the program is held still (SIGSTOP) while the part
    // file is there, signalled, and let go.
    const std::string big = home.file("big.tif");
    write_scan(big, 1, 4000, 4000);
    const std::string layout = home.file("layout.json");
    std::ofstream(layout) << R"({"pages": [{"scan": "big.tif", "resolution": 100, "regions": [
        {"class": "gray-photo", "box": [0, 0, 4000, 4000], "name": "photo"}]}]})";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool caught = false;
        RunResult run;
        // The write may end before the signal lands; then the run is tried again.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            for (const std::string& name : entries(out_dir)) fs::remove(out_dir + "/" + name);
            int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, out_dir.c_str(), IN_CREATE), 0);
            run = run_lucentra(home, {"metafile", layout, "--region", "photo", "-o", out_dir + "/photo.wmf"},
                               [&](pid_t pid, const std::string&) {
                                   alignas(inotify_event) char events[4096];
                                   bool created = false;
                                   for (int i = 0; i < 60000 && !created; ++i) {
                                       struct pollfd p = {watch, POLLIN, 0};
                                       if (poll(&p, 1, 1) == 1) created = read(watch, events, sizeof events) > 0;
                                       siginfo_t info{};
                                       if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                           info.si_pid == pid)
                                           break;
                                   }
                                   kill(pid, SIGSTOP);
                                   for (const std::string& name : entries(out_dir))
                                       caught = caught || name.find(".part") != std::string::npos;
                                   if (caught) kill(pid, sig);
                                   kill(pid, SIGCONT);
                                   kill_after(pid, 10);
                               });
            close(watch);
        }
        ASSERT_TRUE(caught) << run.err;
        EXPECT_TRUE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 128 + sig) << run.err;
        EXPECT_TRUE(entries(out_dir).empty());
    }
}
