// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) during a job,
// delivered the way the original platform delivers a user's cancel: as a
// message posted to the job thread's message queue. The destination's abort
// procedure (or the job, between pages and while it passes regions) dispatches
// it, and the handler sets the job's stop flag.
//
// A signal handler may not post messages, so it only writes a byte to a pipe; a
// watcher thread reads the pipe, sets the stop flag at once (the job reads it
// between rows, regions and pages, so it need not wait for a message to be
// dispatched) and posts the message. The first signal asks the job to stop
// cleanly. A second one ends the program at once, and so does the watcher when
// the job has not stopped within kStopGraceMilliseconds of the first (it may be
// blocked where no stop flag is read); either way the temporary files are
// removed first (pw_remove_temporary_files) and the program ends by the signal.
//
// One InterruptWatch at a time, made and destroyed on the job's thread.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace lucentra {

// How long a job has to stop after the first signal before the program ends
// anyway: a signal ends every job within a second.
constexpr int kStopGraceMilliseconds = 850;

// Outside a job (reading standard input, opening the scans, writing a
// metafile), SIGINT, SIGTERM and SIGHUP end the program as they always would,
// by the signal, but remove its temporary files first (pw_add_temporary_file).
// Programs call this once, at the start; an InterruptWatch takes over while a
// job runs and gives the signals back when it ends.
void remove_temporary_files_on_signals();

// Blocks SIGINT, SIGTERM and SIGHUP on the calling thread for its lifetime, so
// that a temporary file is made and added to the list, or taken off it and
// removed, with no signal between the two.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t saved_;
};

class InterruptWatch {
public:
    // `stop` is set when the message arrives; `notice` (may be empty) is called
    // then, on the job's thread.
    InterruptWatch(std::atomic<bool>& stop, std::function<void()> notice);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Dispatches every message waiting in the calling thread's queue.
    static void pump();
    // What the watcher posts; exposed for tests.
    static unsigned cancel_message();
    // Behaves as if the user pressed Ctrl-C (for tests).
    void raise();

private:
    static void on_signal(int);
    void watch();

    std::atomic<bool>& stop_;
    std::atomic<bool> noticed_{false};
    std::function<void()> notice_;
    unsigned long thread_id_;
    std::thread watcher_;
    void* previous_handler_ = nullptr;
    void* previous_context_ = nullptr;
};

}  // namespace lucentra
