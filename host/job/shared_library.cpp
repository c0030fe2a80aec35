#include "job/shared_library.h"

#include <dlfcn.h>

namespace lucentra {
namespace {

// dlerror's text without the path it starts with (the caller names the file).
std::string last_error(const std::string& path) {
    const char* e = dlerror();
    std::string reason = e ? e : "unknown error";
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    return reason;
}

}  // namespace

void* open_library(const std::string& path, std::string* why) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) *why = last_error(path);
    return handle;
}

void* library_symbol(void* library, const char* symbol, std::string* why) {
    dlerror();
    void* address = dlsym(library, symbol);
    if (!address) *why = last_error("");
    return address;
}

}  // namespace lucentra
