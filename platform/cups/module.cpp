// winplat-cups.so's one export (print/cups_module.h).
#include "cups_parts.h"
#include "print/cups_module.h"

namespace pw::print::cups {
namespace {

// Each override forwards to the free function of the same name in pw::print::cups and keeps no
// state of its own, so its const methods let one shared instance serve every caller.
class Module final : public CupsModule {
public:
    bool query_ipp_printer(Printer& p) const override { return cups::query_ipp_printer(p); }
    std::vector<Printer> cups_queues(std::string* default_name) const override {
        return cups::cups_queues(default_name);
    }
    bool find_cups_queue(const std::string& name, Printer* out) const override {
        return cups::find_cups_queue(name, out);
    }
    std::string ipp_printer_answers(const Printer& p) const override { return cups::ipp_printer_answers(p); }
    std::string send_ipp_job(const Printer& p, const std::string& title, const std::string& format, FILE* document,
                             const std::vector<std::pair<std::string, std::string>>& attributes,
                             int* job_id) const override {
        return cups::send_ipp_job(p, title, format, document, attributes, job_id);
    }
    std::unique_ptr<PwgWriter> open_pwg(FILE* out, std::string* why) const override { return cups::open_pwg(out, why); }
};

// A namespace-scope constant with static storage, so the pointer pw_cups_module hands out stays
// valid while the library is loaded.
const Module the_module;

}  // namespace
}  // namespace pw::print::cups

// Hands out the module only when the caller's version equals kCupsModuleVersion; any other version
// gets null.
extern "C" __attribute__((visibility("default"))) const pw::print::CupsModule* pw_cups_module(int version) {
    return version == pw::print::kCupsModuleVersion ? &pw::print::cups::the_module : nullptr;
}
