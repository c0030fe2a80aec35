// A sheet on SANE's test backend read in process: what a stop does to the rows
// still to come, and a driver that answers a read with a length it was not
// asked for (the test backend's non-blocking mode answers -1 when its pipe is
// empty).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "host_test_util.h"
#include "scan/scanned_sheet.h"
#include "scan/scanner.h"

#if defined(__SANITIZE_ADDRESS__) && defined(PW_SANE_TEST_BACKEND)
#include <dlfcn.h>

// SANE's test backend keeps its 64 KB read buffer whenever its reader thread is
// cancelled (a stop, an error). That leak is not ours to check, but sane_exit
// unloads the backend, leaving LeakSanitizer a block from an unknown module that
// no suppression could name. Holding the backend loaded keeps its name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
static void* const kKeepTestBackend = dlopen(PW_SANE_TEST_BACKEND, RTLD_NOW);
#endif

using namespace lucentra;
using namespace lucentra::scan;

namespace {

class ScannedSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(sane_.file("dll.conf")) << "test\n";
        std::filesystem::copy_file("/etc/sane.d/test.conf", sane_.file("test.conf"));
        setenv("SANE_CONFIG_DIR", sane_.path().c_str(), 1);
        library_ = std::make_unique<SaneLibrary>();
        scanner_ = std::make_unique<Scanner>("test:0");
        scanner_->set_text("mode", "Gray");
        scanner_->set_text("test-picture", "Solid black");
        scanner_->set_number("br-x", 50);
        scanner_->set_number("br-y", 50);
        scanner_->set_number("resolution", 100);
    }
    void TearDown() override {
        scanner_.reset();
        library_.reset();
    }

    test::TempDir sane_;
    std::unique_ptr<SaneLibrary> library_;
    std::unique_ptr<Scanner> scanner_;
};

}  // namespace

namespace {

// Runs `body` in a child process and gives back what it returns, or nothing
// when it has not answered within `seconds` (the child is killed then).
std::optional<std::string> in_child(const std::function<std::string()>& body, int seconds) {
    int out[2];
    if (pipe(out) != 0) return std::string("no pipe for the child");
    const pid_t pid = fork();
    if (pid < 0) return std::string("no child process");
    if (pid == 0) {
        close(out[0]);
        std::string said;
        try {
            said = body();
        } catch (const std::exception& e) {
            said = std::string("threw: ") + e.what();
        }
        if (write(out[1], said.data(), said.size()) < 0) _exit(2);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    bool answered = false;
    pollfd waiting{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!answered) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&waiting, 1, (int)left.count()) <= 0) break;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) said.append(buffer, (size_t)n);
        if (n == 0) answered = true;  // the child closed its end: it is done
        if (n < 0 && errno != EINTR) break;
    }
    close(out[0]);
    if (!answered) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!answered) return std::nullopt;
    return said;
}

}  // namespace

TEST_F(ScannedSheetTest, AStopCancelsTheScanAndTheRestOfThePageIsWhite) {
    // The scan runs in a child process: the stop cancels SANE's test backend's
    // reader thread, which now and then dies inside malloc holding the
    // allocator's lock, and the program then hangs at its next allocation or
    // at exit (seen under AddressSanitizer, in LeakSanitizer's check). A child
    // that hangs so is given the scan again.
    auto scan = [this]() -> std::string {
        if (scanner_->start() != SANE_STATUS_GOOD) return "the scan did not start";
        std::atomic<bool> stop{false};
        int polls = 0;
        ScannedSheet sheet(*scanner_, "test:0", 100, SheetHooks{&stop, [&] { ++polls; }});
        const PageInfo& info = sheet.page(0);
        if (info.width != 196 || info.height != 196)
            return "the page is " + std::to_string(info.width) + " x " + std::to_string(info.height);
        auto rows = sheet.open_rows(0);
        std::vector<uint8_t> row(info.row_bytes());
        for (int y = 0; y < 10; ++y) {
            rows->read(row.data());
            // Solid black, as scanned.
            if (row != std::vector<uint8_t>(row.size(), 0)) return "row " + std::to_string(y) + " is not black";
        }
        // Messages are dispatched between reads.
        if (polls < 10) return "messages were dispatched " + std::to_string(polls) + " times in 10 reads";
        stop = true;
        for (int y = 10; y < info.height; ++y) {
            rows->read(row.data());
            if (row != std::vector<uint8_t>(row.size(), 255))
                return "row " + std::to_string(y) + ", after the stop, is not white";
        }
        if (sheet.complete()) return "the stopped sheet says it is complete";
        // The scan was cancelled: the device takes a new one.
        if (scanner_->start() != SANE_STATUS_GOOD) return "the device takes no new scan after the stop";
        scanner_->cancel();
        return "";
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (std::optional<std::string> said = in_child(scan, 30)) {
            EXPECT_EQ(*said, "");
            return;
        }
    }
    FAIL() << "SANE's test backend hung in four scans out of four";
}

TEST_F(ScannedSheetTest, AReadLongerOrShorterThanAskedIsAScannerErrorNotAnOverrun) {
    // The scan runs in a child process: SANE's test backend, ending its reader
    // thread in this mode, now and then deadlocks it (the thread is cancelled
    // inside malloc and waits at its exit for the lock it holds), and the read
    // never returns. A child that hangs so is given the scan again.
    auto scan = [this]() -> std::string {
        scanner_->set_from_user("non-blocking", "yes");
        scanner_->set_from_user("read-delay", "yes");
        // The pipe is written in delayed chunks, so reads find it empty.
        scanner_->set_from_user("read-delay-duration", "200000");
        scanner_->set_number("resolution", 300);
        if (scanner_->start() != SANE_STATUS_GOOD) return "the scan did not start";
        if (sane_set_io_mode(scanner_->handle(), SANE_TRUE) != SANE_STATUS_GOOD) return "no non-blocking mode";
        ScannedSheet sheet(*scanner_, "test:0", 100, SheetHooks{});
        auto rows = sheet.open_rows(0);
        std::vector<uint8_t> row(sheet.page(0).row_bytes());
        try {
            for (int y = 0; y < sheet.page(0).height; ++y) rows->read(row.data());
            return "the backend's answer of -1 bytes went unnoticed";
        } catch (const DecodeError& e) {
            if (std::string(e.what()).find("the scanner's driver answered a read with -1 bytes") == std::string::npos)
                return std::string("another error: ") + e.what();
        }
        try {
            rows->read(row.data());
            return "a row was read after the error";
        } catch (const DecodeError&) {
        }
        return "";  // nothing more is read from it
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (std::optional<std::string> said = in_child(scan, 30)) {
            EXPECT_EQ(*said, "");
            return;
        }
    }
    FAIL() << "SANE's test backend hung in four scans out of four";
}
