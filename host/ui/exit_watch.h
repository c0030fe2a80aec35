// Once a job's outcome is settled, the program only lets go of what it holds:
// the printer module is unloaded and the process exits, both through the
// dynamic loader. A scanner backend whose reader thread was cancelled while it
// held the loader's lock (SANE's reader threads end with an asynchronous
// pthread_cancel; seen with the test backend under load) leaves that lock
// taken for ever, and then neither returns: the job would hang after its work
// was done, its report never written.
//
// An armed watch gives letting go kExitWaitSeconds. Past that, the report, if
// it is not written yet, goes out on its file descriptor, the temporary files
// are removed, and the process ends with the job's status. It works from
// SIGALRM, which needs no lock to be delivered.
#pragma once

#include <string>

namespace lucentra {

constexpr unsigned kExitWaitSeconds = 5;

// Arms (or re-arms) the watch: should the program still run kExitWaitSeconds
// from now, `report` (may be empty) is written to `fd` and the process ends
// with `status`.
void arm_exit_watch(int status, const std::string& report, int fd);

// The report was written the ordinary way: the watch will not write it.
void exit_report_written();

// Disarms the watch (before work that may rightly take long, such as waiting
// for a printer to finish a job).
void disarm_exit_watch();

}  // namespace lucentra
