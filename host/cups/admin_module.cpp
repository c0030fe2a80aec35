// lucentra-cups.so's one export (admin_module.h).
#include "cups/admin_module.h"

namespace lucentra::cups {
namespace {

// Each call is forwarded to the cups:: function of the same name, so the loaded module acts and
// throws exactly as the directly linked code does.
class Module final : public AdminModule {
public:
    void add_queue(const std::string& name, const std::string& device_uri) const override {
        cups::add_queue(name, device_uri);
    }
    void remove_queue(const std::string& name) const override { cups::remove_queue(name); }
    std::vector<QueueInfo> list_queues() const override { return cups::list_queues(); }
    JobEnd wait_for_job(const std::string& printer, int job_id, const std::atomic<bool>& stop,
                        const std::function<void(const std::string&)>& state_change,
                        const std::function<void()>& each_poll) const override {
        return cups::wait_for_job(printer, job_id, stop, state_change, each_poll);
    }
};

// The entry point hands out the address of this single object, which lives as long as the module
// is loaded.
const Module the_module;

}  // namespace
}  // namespace lucentra::cups

// A caller built for a version other than kAdminModuleVersion gets null instead of an object with
// another interface.
extern "C" __attribute__((visibility("default"))) const lucentra::cups::AdminModule* lucentra_cups_module(int version) {
    return version == lucentra::cups::kAdminModuleVersion ? &lucentra::cups::the_module : nullptr;
}
