#include "ui/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "pw/kernel.h"
#include "pw/spool.h"
#include "pw/user.h"

namespace lucentra {
namespace {

// The pipe the signal handler writes to; one watch at a time.
int signal_pipe[2] = {-1, -1};
struct sigaction previous_int, previous_term, previous_hup;
std::atomic<int> signals_seen{0};

// Ends the program as the signal would have, with no temporary file left.
[[noreturn]] void end_on_signal(int sig) {
    pw_remove_temporary_files();
    signal(sig, SIG_DFL);
    // The signal may be blocked here (held by HeldSignals, or masked while its
    // own handler runs); it must end the program all the same.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void end_program_on_signal(int sig) { end_on_signal(sig); }

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr unsigned kCancelMessage = WM_APP + 0x4C;  // "L" for lucentra

LRESULT on_thread_message(void* context, const MSG* msg) {
    auto* watch = static_cast<InterruptWatch*>(context);
    if (msg->message == kCancelMessage) {
        watch->raise();
        return 1;
    }
    return 0;
}

}  // namespace

void remove_temporary_files_on_signals() {
    struct sigaction action {};
    action.sa_handler = end_program_on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kEndingSignals) {
        struct sigaction previous {};
        // A signal the program was started ignoring (nohup, a shell's
        // background job) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndingSignals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

unsigned InterruptWatch::cancel_message() { return kCancelMessage; }

void InterruptWatch::on_signal(int sig) {
    // The second signal ends the program at once (a user pressing Ctrl-C again).
    if (signals_seen.fetch_add(1) > 0) end_on_signal(sig);
    const char byte = (char)sig;
    // Nothing else is safe here; errors cannot be reported anyway.
    ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored;
}

InterruptWatch::InterruptWatch(std::atomic<bool>& stop, std::function<void()> notice)
    : stop_(stop), notice_(std::move(notice)), thread_id_(GetCurrentThreadId()) {
    // The job thread's queue must exist before anyone posts to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    auto previous = pw_set_thread_message_handler(on_thread_message, this, &previous_context_);
    previous_handler_ = reinterpret_cast<void*>(previous);

    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
        return;  // no Ctrl-C handling: the default action ends the program
    }
    signals_seen = 0;
    watcher_ = std::thread([this] { watch(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // A closed terminal (SIGHUP) stops a job as Ctrl-C and SIGTERM do.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // A signal the program was started ignoring stays ignored: a job run under
    // nohup goes on when its terminal closes.
    for (auto [sig, previous] : {std::pair{SIGINT, &previous_int}, {SIGTERM, &previous_term}, {SIGHUP, &previous_hup}}) {
        sigaction(sig, nullptr, previous);
        if (previous->sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

InterruptWatch::~InterruptWatch() {
    if (watcher_.joinable()) {
        sigaction(SIGINT, &previous_int, nullptr);
        sigaction(SIGTERM, &previous_term, nullptr);
        sigaction(SIGHUP, &previous_hup, nullptr);
        const char quit = 'q';
        ssize_t ignored = write(signal_pipe[1], &quit, 1);
        (void)ignored;
        watcher_.join();
        close(signal_pipe[0]);
        close(signal_pipe[1]);
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    pw_set_thread_message_handler(reinterpret_cast<PW_THREAD_MESSAGE_HANDLER>(previous_handler_), previous_context_,
                                  nullptr);
}

void InterruptWatch::watch() {
    char byte = 0;
    int stopping = 0;  // the signal that asked for the stop, 0 before one came
    for (;;) {
        if (stopping) {
            // The job has the grace period to end (the watch is then destroyed
            // and says 'q'); past it, the program ends here.
            struct pollfd p = {signal_pipe[0], POLLIN, 0};
            int ready = poll(&p, 1, kStopGraceMilliseconds);
            if (ready == 0) {
                static const char line[] = "lucentra: the job did not stop in time; ended\n";
                ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
                (void)ignored;
                end_on_signal(stopping);
            }
            if (ready < 0 && errno == EINTR) continue;
        }
        ssize_t n = read(signal_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte == 'q') return;
        stopping = (unsigned char)byte;
        stop_.store(true);
        PostThreadMessageA((DWORD)thread_id_, kCancelMessage, 0, 0);
    }
}

void InterruptWatch::raise() {
    stop_.store(true);
    if (noticed_.exchange(true)) return;
    if (notice_) notice_();
}

void InterruptWatch::pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace lucentra
