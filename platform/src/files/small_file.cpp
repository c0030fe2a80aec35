/*
 * Reads a file whole into *text, refusing anything that is not a regular file or is over `limit`
 * bytes; a refusal leaves *text empty and says why in *why.
 */
#include "files/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pw::files {

SmallFile read_small_file(const std::string& path, std::string* text, std::string* why, size_t limit) {
    text->clear();
    // Non-blocking, so that opening a fifo does not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return SmallFile::missing;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file (a device, pipe or socket)";
        return SmallFile::refused;
    }
    if ((uint64_t)st.st_size > limit) {
        close(fd);
        *why = "is larger than " + std::to_string(limit >> 20) + " MB";
        return SmallFile::refused;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            // A read error reports the file as missing and leaves no partial text behind.
            text->clear();
            return SmallFile::missing;
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (text->size() + (size_t)n > limit) {
            close(fd);
            text->clear();
            *why = "is larger than " + std::to_string(limit >> 20) + " MB";
            return SmallFile::refused;
        }
        text->append(buffer, (size_t)n);
    }
    close(fd);
    return SmallFile::read;
}

}  // namespace pw::files
