// Following a job on an IPP printer or CUPS server to its end, for
// `lucentra print --wait`.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace lucentra::cups {

struct JobEnd {
    bool ended = false;  // false: stopped by `stop` before the job ended
    int state = 0;       // IPP job-state: 7 canceled, 8 aborted, 9 completed, 6 stopped
    std::string state_name;  // "completed", "aborted", "canceled", "stopped"
    std::string reason;      // the server's message (job-printer-state-message) or reasons, "" when none
};

// Asks the printer for job `job_id`: `printer` is an IPP URI, or the name of a
// queue of the CUPS server libcups names (CUPS_SERVER). Follows the job until the job is completed, aborted or
// canceled, or stopped by an error (a job the server stopped waits for a person,
// so it counts as ended). `state_change` is told every new state ("processing",
// "pending"...); `each_poll` is called between two questions (a chance to
// dispatch messages that set `stop`). Throws std::runtime_error when the server
// cannot be asked.
JobEnd wait_for_job(const std::string& printer, int job_id, const std::atomic<bool>& stop,
                    const std::function<void(const std::string&)>& state_change,
                    const std::function<void()>& each_poll = {});

}  // namespace lucentra::cups
