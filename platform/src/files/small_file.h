// Reads a small settings file (the registry, the printers file) whole, refusing
// what a settings file cannot be: a device or pipe (a link to /dev/zero would
// read forever, a fifo would wait for a writer) and anything larger than the
// limit.
#pragma once

#include <cstddef>
#include <string>

namespace pw::files {

enum class SmallFile {
    read,     // *text holds the file
    missing,  // no such file (or no permission): *text is empty
    refused,  // not a regular file, or too large: *text is empty, *why says which
};

// The largest settings file read; real ones are a few kilobytes.
constexpr size_t kSmallFileLimit = 4u << 20;

SmallFile read_small_file(const std::string& path, std::string* text, std::string* why,
                          size_t limit = kSmallFileLimit);

}  // namespace pw::files
