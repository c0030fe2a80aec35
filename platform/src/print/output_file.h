// A file written beside its final name and renamed into place only when complete,
// so that a failed or aborted document leaves no file that looks printed, and an
// existing file is replaced only by a complete one.
//
// Lifecycle: open() makes the hidden temporary ".NAME.XXXXXX" in the target's
// folder; write through stream(); commit() renames it over the target. Destroying
// an object that was not committed removes the temporary. The path "-" is
// standard output: the file is made in an anonymous temporary file and copied to
// standard output by commit(), so a failed document sends nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace pw::print {

class OutputFile {
public:
    static std::unique_ptr<OutputFile> open(const std::string& path, std::string* why);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() { return file_; }
    // Whether the stream holds a large buffer back (a file being written, not
    // a pipe): then each page is flushed when it ends, so that a full disk
    // fails the page that filled it rather than the end of the document.
    bool holds_pages() const { return buffer_ != nullptr; }
    int fd() const;
    const std::string& path() const { return path_; }
    // Told that `bytes` bytes have gone into the stream: once another
    // megabyte has, starts the disk writing what the stream has handed to the
    // system, without waiting for it. Nothing for a pipe or device.
    void written(long bytes);
    // Flushes, closes and renames into place; false with the reason on failure (the
    // temporary is removed then too).
    bool commit(std::string* why);
    // Closes and removes the temporary. Safe to call more than once.
    void discard();

private:
    OutputFile(std::string path, std::string temp, FILE* file) : path_(std::move(path)), temp_(std::move(temp)), file_(file) {}
    bool copy_to_stdout(std::string* why);
    std::string path_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool done_ = false;
    static constexpr size_t kBufferBytes = (size_t)1 << 20;
    std::unique_ptr<char[]> buffer_;  // the file's buffer, outliving its closing
    long writeback_from_ = 0;          // bytes written when the writeback was last started
};

// The hidden temporaries of the files being written, so that a process ending
// on a signal can remove them (pw_remove_temporary_files). Up to 64 at a time.
struct TemporaryFiles {
    static void add(const std::string& path);
    static void remove(const std::string& path);
    // Unlinks every one, folders after the files; async-signal-safe.
    static void unlink_all();
};

}  // namespace pw::print
