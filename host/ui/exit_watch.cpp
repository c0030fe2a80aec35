#include "ui/exit_watch.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "pw/spool.h"

namespace lucentra {
namespace {

// What the handler needs, set before the alarm is armed. The report is copied
// into a fixed buffer: the handler may neither allocate nor take a lock.
volatile sig_atomic_t g_status = 1;
volatile sig_atomic_t g_report_pending = 0;
char g_report[4096];
size_t g_report_size = 0;
int g_report_fd = 2;

void on_alarm(int) {
    if (g_report_pending) {
        size_t done = 0;
        while (done < g_report_size) {
            const ssize_t n = write(g_report_fd, g_report + done, g_report_size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    pw_remove_temporary_files();
    _exit(g_status);
}

}  // namespace

void arm_exit_watch(int status, const std::string& report, int fd) {
    alarm(0);
    g_status = status;
    g_report_size = std::min(report.size(), sizeof g_report);
    std::memcpy(g_report, report.data(), g_report_size);
    g_report_fd = fd;
    g_report_pending = g_report_size > 0;
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(kExitWaitSeconds);
}

void exit_report_written() { g_report_pending = 0; }

void disarm_exit_watch() {
    alarm(0);
    g_report_pending = 0;
}

}  // namespace lucentra
