// lucentra-cups.so: what lucentra asks of a CUPS server (queue_admin.h: `lucentra
// queue`; job_watch.h: `print --wait`), in a module of its own beside the
// program, loaded only by those commands. lucentra itself does not link
// libcups, whose thirty libraries (TLS, Kerberos, Avahi, D-Bus...) would
// otherwise be mapped at the start of every job. pagewright-filter, which
// always talks to CUPS, links the same code directly.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cups/job_watch.h"
#include "cups/queue_admin.h"

namespace lucentra::cups {

// Each call means, and throws, what the function of the same name does.
class AdminModule {
public:
    virtual void add_queue(const std::string& name, const std::string& device_uri) const = 0;
    virtual void remove_queue(const std::string& name) const = 0;
    virtual std::vector<QueueInfo> list_queues() const = 0;
    virtual JobEnd wait_for_job(const std::string& printer, int job_id, const std::atomic<bool>& stop,
                                const std::function<void(const std::string&)>& state_change,
                                const std::function<void()>& each_poll) const = 0;

protected:
    ~AdminModule() = default;
};

constexpr const char* kAdminModuleFile = "lucentra-cups.so";
// extern "C" const AdminModule* lucentra_cups_module(int version): null when
// `version` is not the one the module was built with.
constexpr const char* kAdminModuleEntry = "lucentra_cups_module";
constexpr int kAdminModuleVersion = 1;
using AdminModuleEntry = const AdminModule* (*)(int version);

// The module from the program's folder, loaded on the first call. Throws
// QueueError naming the file when it cannot be loaded.
const AdminModule& admin_module();

}  // namespace lucentra::cups
