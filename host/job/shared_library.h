// Libraries that only some commands need (libsane, libxml2, lucentra-cups.so)
// are opened with dlopen when first needed rather than linked: every library a
// program links is mapped at its start, and these bring dozens more with them,
// paid by every job that never scans, reads PAGE-XML or talks to CUPS.
#pragma once

#include <string>

namespace lucentra {

// dlopen(path, RTLD_NOW | RTLD_LOCAL): a name without a slash is searched for
// as the dynamic linker searches for linked libraries. The library stays loaded
// for the life of the process. Null when it cannot be opened, with the reason
// in *why ("cannot open shared object file: No such file or directory").
void* open_library(const std::string& path, std::string* why);

// The address of `symbol` in `library`; null with the reason in *why.
void* library_symbol(void* library, const char* symbol, std::string* why);

}  // namespace lucentra
