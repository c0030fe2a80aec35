// Libraries that only some commands need (libsane, libxml2, lucentra-cups.so)
// are opened with dlopen when first needed rather than linked: every library a
// program links is mapped at its start, and these bring dozens more with them,
// paid by every job that never scans, reads PAGE-XML or talks to CUPS.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

namespace lucentra {

// dlopen(path, RTLD_NOW | RTLD_LOCAL): a name without a slash is searched for
// as the dynamic linker searches for linked libraries. The library stays loaded
// for the life of the process. Null when it cannot be opened, with the reason
// in *why ("cannot open shared object file: No such file or directory").
void* open_library(const std::string& path, std::string* why);

// The address of `symbol` in `library`; null with the reason in *why.
void* library_symbol(void* library, const char* symbol, std::string* why);

// A table of the library's calls: `fill(table, find)` calls find(pointer,
// "symbol") for each of the table's function pointers. Nothing when the library
// cannot be opened or lacks a symbol, with *why saying so after `needs` ("scanning
// needs SANE's library libsane.so.1, which cannot be loaded: ...").
template <class Table, class Fill>
std::optional<Table> load_calls(const std::string& path, const std::string& needs, Fill fill, std::string* why) {
    std::string reason;
    void* library = open_library(path, &reason);
    if (!library) {
        *why = needs + ", which cannot be loaded: " + reason;
        return std::nullopt;
    }
    Table table;
    bool complete = true;
    auto find = [&](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library_symbol(library, symbol, &reason));
        complete = complete && function;
    };
    fill(table, find);
    if (!complete) {
        *why = needs + ", but it is incomplete: " + reason;
        return std::nullopt;
    }
    return table;
}

}  // namespace lucentra
