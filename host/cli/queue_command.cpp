// lucentra queue add|remove|list: CUPS queues that print scans through
// pagewright-filter, on the server libcups names (CUPS_SERVER), through
// lucentra-cups.so.
#include <cstdio>

#include "cli/commands.h"
#include "cups/admin_module.h"

namespace lucentra::cli {

// An action other than "add" or "remove" lists the queues, one tab-separated line each: name,
// device, state, then "pagewright" or "-" for whether the queue prints through pagewright-filter.
int queue_command(const QueueOptions& o) {
    try {
        if (o.action == "add") {
            cups::admin_module().add_queue(o.name, o.device);
            std::printf("Added queue \"%s\" for %s: scans print through pagewright-filter\n", o.name.c_str(),
                        o.device.c_str());
        } else if (o.action == "remove") {
            cups::admin_module().remove_queue(o.name);
            std::printf("Removed queue \"%s\"\n", o.name.c_str());
        } else {
            for (const cups::QueueInfo& q : cups::admin_module().list_queues())
                std::printf("%s\t%s\t%s\t%s\n", q.name.c_str(), q.device.c_str(), q.state.c_str(),
                            q.pagewright ? "pagewright" : "-");
        }
        return kOk;
    } catch (const cups::QueueError& e) {
        std::fprintf(stderr, "lucentra: %s\n", e.what());
        return kFailed;
    }
}

}  // namespace lucentra::cli
