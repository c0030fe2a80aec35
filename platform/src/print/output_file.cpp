#include "print/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "pw/spool.h"

namespace pw::print {
namespace {

struct ProtectedFile {
    dev_t dev;
    ino_t ino;
    std::string path;
};
std::mutex protected_mutex;
std::vector<ProtectedFile> protected_files;  // guarded by protected_mutex

// The protected file that `path` names, or "".
std::string protected_file_at(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    std::lock_guard lock(protected_mutex);
    for (const ProtectedFile& f : protected_files)
        if (f.dev == st.st_dev && f.ino == st.st_ino) return f.path;
    return "";
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string* why) {
    if (path.empty()) {
        *why = "no output file name";
        return nullptr;
    }
    if (path == "-") {
        FILE* spool = std::tmpfile();
        if (!spool) {
            *why = std::string("no room for a temporary file to hold the output: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, "", spool));
    }
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        *why = "the output '" + path + "' names a folder, not a file";
        return nullptr;
    }
    // Replacing a scan with its own print loses the scan.
    std::string input = protected_file_at(path);
    if (!input.empty()) {
        *why = "the output '" + path + "' is the input '" + input + "'; choose another output file";
        return nullptr;
    }
    // A device or pipe (/dev/stdout, /dev/full, a fifo) is written as it stands:
    // there is nothing to replace atomically, and renaming over it would remove it.
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // Without waiting: a fifo nobody reads would hold the job (and a Ctrl-C)
        // up for ever.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *why = "cannot write '" + path + "': " +
                   (errno == ENXIO ? std::string("no program is reading the pipe") : std::strerror(errno));
            return nullptr;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        FILE* direct = fdopen(fd, "wb");
        if (!direct) {
            *why = "cannot write '" + path + "': " + std::strerror(errno);
            close(fd);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, "", direct));
    }
    // The hidden name adds 8 bytes; a name near the file system's limit gives
    // up the end of its copy rather than fail.
    long name_max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    std::string temp_base = base.substr(0, std::min<size_t>(base.size(), (size_t)std::max(1L, name_max - 8)));
    std::string temp = dir + "." + temp_base + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        const int error = errno;
        *why = "cannot write '" + path + "': ";
        // Creating the hidden file beside the target needs the folder: say so
        // when that is what failed, not blame the file.
        if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR)
            *why += "the folder '" + (dir.empty() ? std::string(".") : dir.substr(0, dir.size() > 1 ? dir.size() - 1 : 1)) +
                    "' cannot be written to (" + std::strerror(error) + ")";
        else
            *why += std::strerror(error);
        return nullptr;
    }
    TemporaryFiles::add(temp);
    // mkstemp makes the file private. A replaced file keeps its permissions; a
    // new one gets the usual mode.
    if (exists && S_ISREG(st.st_mode)) {
        fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        *why = "cannot write '" + path + "': " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        TemporaryFiles::remove(temp);
        return nullptr;
    }
    auto out = std::unique_ptr<OutputFile>(new OutputFile(path, temp, f));
    // A page of thousands of small pictures writes a few kilobytes at a time:
    // with the C library's block-sized buffer that is a system call each.
    out->buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (out->buffer_) setvbuf(f, out->buffer_.get(), _IOFBF, kBufferBytes);
    return out;
}

OutputFile::~OutputFile() { discard(); }

int OutputFile::fd() const { return file_ ? fileno(file_) : -1; }

bool OutputFile::copy_to_stdout(std::string* why) {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    std::rewind(file_);
    char buffer[65536];
    size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        ok = std::fwrite(buffer, 1, got, stdout) == got;
    ok = ok && !std::ferror(file_) && std::fflush(stdout) == 0;
    const int err = errno;
    std::fclose(file_);
    file_ = nullptr;
    done_ = true;
    if (!ok) *why = std::string("cannot write to standard output: ") + std::strerror(err ? err : EIO);
    return ok;
}

void OutputFile::written(long bytes) {
    // commit() syncs the file before renaming it over the old one. Started
    // as the pages come, the disk writes while the rest is still being
    // drawn: the sync of a 10 MB page took 6 ms when it found all of it still
    // to write, and under 2 ms after this. Failures show in the sync, which
    // reports them.
    constexpr long kWritebackBytes = 1024 * 1024;
    if (!file_ || temp_.empty() || bytes - writeback_from_ < kWritebackBytes) return;
    sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
    writeback_from_ = bytes;
}

bool OutputFile::commit(std::string* why) {
    if (done_ || !file_) {
        *why = "the output '" + path_ + "' was already closed";
        return false;
    }
    if (path_ == "-") return copy_to_stdout(why);
    bool direct = temp_.empty();
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && (direct || fsync(fileno(file_)) == 0);
    int err = errno;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && (direct || std::rename(temp_.c_str(), path_.c_str()) == 0)) {
        if (!direct) TemporaryFiles::remove(temp_);
        done_ = true;
        return true;
    }
    if (ok) err = errno;
    *why = "cannot write '" + path_ + "': " + std::strerror(err ? err : EIO);
    if (!direct) {
        unlink(temp_.c_str());
        TemporaryFiles::remove(temp_);
    }
    done_ = true;
    return false;
}

void OutputFile::discard() {
    if (done_) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        TemporaryFiles::remove(temp_);
    }
    done_ = true;
}

// Slots written by one thread at a time per slot (claimed by compare-exchange)
// and read by a signal handler: a slot's path is complete before it is marked
// in use, and unlink is safe in a handler.
namespace {
constexpr int kTemporarySlots = 64;
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 in use
    char path[PATH_MAX]{};
};
// constinit: zeroed in .bss by the loader. Initialised at start-up instead, the
// 256 KiB of slots cost every program 64 page faults before main.
constinit TemporarySlot temporary_slots[kTemporarySlots];
}  // namespace

void TemporaryFiles::add(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (TemporarySlot& slot : temporary_slots) {
        int free = 0;
        if (!slot.state.compare_exchange_strong(free, 1)) continue;
        memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(2);
        return;
    }
}

void TemporaryFiles::remove(const std::string& path) {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.state.load() == 2 && path == slot.path) {
            slot.state.store(0);
            return;
        }
    }
}

void TemporaryFiles::unlink_all() {
    bool folders = false;
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.state.load() == 2 && unlink(slot.path) != 0 && errno == EISDIR) folders = true;
    }
    // Folders after every file, whatever order they were added in.
    if (folders) {
        for (TemporarySlot& slot : temporary_slots) {
            if (slot.state.load() == 2) rmdir(slot.path);
        }
    }
}

}  // namespace pw::print

void pw_protect_file(const char* path) {
    using namespace pw::print;
    std::lock_guard lock(protected_mutex);
    if (!path) {
        protected_files.clear();
        return;
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) protected_files.push_back({st.st_dev, st.st_ino, path});
}

void pw_remove_temporary_files() { pw::print::TemporaryFiles::unlink_all(); }

void pw_add_temporary_file(const char* path) {
    if (path && *path) pw::print::TemporaryFiles::add(path);
}

void pw_forget_temporary_file(const char* path) {
    if (path) pw::print::TemporaryFiles::remove(path);
}
