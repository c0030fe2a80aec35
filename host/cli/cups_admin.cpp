// Loads lucentra-cups.so (cups/admin_module.h) for `lucentra queue` and `print --wait`.
#include <filesystem>

#include "cups/admin_module.h"
#include "job/plugin_module.h"
#include "job/shared_library.h"

namespace lucentra::cups {
namespace {

// Opens the admin module from the program's folder and asks its entry point for the interface of
// kAdminModuleVersion; on any failure it returns null and leaves in *why one sentence that names
// the file and says whether it could not be loaded or gave no module.
const AdminModule* load(std::string* why) {
    const std::string path = (std::filesystem::path(program_folder()) / kAdminModuleFile).string();
    const std::string what = "talking to a CUPS server needs " + path;
    std::string reason;
    void* library = open_library(path, &reason);
    if (!library) {
        *why = what + ", which cannot be loaded: " + reason;
        return nullptr;
    }
    auto entry = reinterpret_cast<AdminModuleEntry>(library_symbol(library, kAdminModuleEntry, &reason));
    const AdminModule* module = entry ? entry(kAdminModuleVersion) : nullptr;
    if (!module) *why = what + ", but that file is from another build of Pagewright";
    return module;
}

}  // namespace

// The module is loaded once, on the first call, through the function-local statics; a failed load
// is not tried again, and each later call throws QueueError with the same stored problem.
const AdminModule& admin_module() {
    static std::string problem;
    static const AdminModule* const module = load(&problem);
    if (!module) throw QueueError(problem);
    return *module;
}

}  // namespace lucentra::cups
