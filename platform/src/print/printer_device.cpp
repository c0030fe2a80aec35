/*
 * Runs the spooler state machine shared by the file and IPP printers: the on_* entry points check
 * busy_ and state_, run a concrete printer's hook inside a Busy guard, and move the state on
 * success or go through fail() on error. keep_going runs the application's abort procedure, which
 * may re-enter this DC; a re-entrant AbortDoc only sets abort_pending_, and
 * finish_abort_if_pending carries it out once busy_ is back at zero. output_target picks the file
 * a file printer writes, and record_output keeps what the last document made, read by
 * pw_last_print_output under output_mutex.
 */
#include "print/printer_device.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "print/catalogue.h"
#include "print/job_options.h"
#include "print/last_error.h"

namespace pw::print {
namespace {

// Shared by every printer device in the process; atomic, so StartDocs on different threads get
// different ids, starting at 1.
std::atomic<int> next_job_id{1};

std::mutex output_mutex;
// Written by record_output and copied out by pw_last_print_output, possibly on different threads.
PW_PRINT_OUTPUT last_output;  // guarded by output_mutex

DeviceCaps caps_for(const JobSettings& s, int bits_pixel) {
    DeviceCaps caps;
    caps.technology = DT_RASPRINTER;
    // The resolution caps give the printable area in pixels; the physical ones give the whole
    // sheet and the margin offsets.
    caps.horz_res = s.printable_width();
    caps.vert_res = s.printable_height();
    caps.log_pixels_x = s.resolution.x;
    caps.log_pixels_y = s.resolution.y;
    caps.bits_pixel = bits_pixel;
    caps.planes = 1;
    caps.physical_width = s.physical_width();
    caps.physical_height = s.physical_height();
    caps.physical_offset_x = s.offset_x();
    caps.physical_offset_y = s.offset_y();
    // 2 colours for 1 bit, 256 for 8; -1 for 24 bits, where a palette does not apply.
    caps.num_colors = bits_pixel == 1 ? 2 : bits_pixel == 8 ? 256 : -1;
    return caps;
}

// A file name from a document name: what the user called the document, without
// the characters a file name cannot hold.
std::string file_name_for(const std::string& doc_name) {
    std::string name;
    for (char c : doc_name) {
        // Only '/', '\\' and control bytes are replaced, so "a/b\tc" becomes "a_b_c"; other bytes,
        // UTF-8 included, pass through.
        name += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) ? '_' : c;
    }
    // An empty name, "." or ".." would name the folder itself, not a file in it.
    if (name.empty() || name == "." || name == "..") name = "document";
    return name;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Counts running operations so that re-entrant calls can tell.
struct Busy {
    int& depth;
    // The destructor undoes the count when the scope ends, on an exception too, so busy_ cannot
    // stay raised.
    explicit Busy(int& d) : depth(d) { ++depth; }
    ~Busy() { --depth; }
};

}  // namespace

PrinterDevice::PrinterDevice(Printer printer, JobSettings settings, int bits_pixel)
    : Device(caps_for(settings, bits_pixel)), printer_(std::move(printer)), settings_(settings) {}

PrinterDevice::~PrinterDevice() = default;

std::string PrinterDevice::output_target(const Printer& printer, const DocStart& doc, const char* extension,
                                         const std::function<bool(const std::string&)>& taken) {
    // The first non-empty wins: DOCINFO's output, then the host's override, then the printer's
    // configured output.
    std::string path = doc.output;
    if (path.empty()) path = output_override();
    if (path.empty()) path = printer.output;
    std::string folder;
    if (!path.empty()) {
        // "-" is returned as it is and never taken as a folder; a path ending in '/' is a folder
        // even if it does not exist yet.
        if (path != "-" && (path.back() == '/' || is_directory(path))) {
            folder = path.back() == '/' ? path : path + "/";
        } else {
            return path;
        }
    }
    // A name made here never replaces an earlier print: the first of STEM.ext,
    // STEM-1.ext, STEM-2.ext... that is free.
    std::string stem = output_stem();
    stem = file_name_for(stem.empty() ? doc.name : stem);
    // lstat, so that a dangling symbolic link also counts as a used name.
    auto used = [&](const std::string& name) {
        if (taken) return taken(name);
        struct stat st;
        return lstat(name.c_str(), &st) == 0;
    };
    std::string name = folder + stem + extension;
    // With report.pdf and report-1.pdf present this gives report-2.pdf; after 99999 tries the last
    // name tried is returned whether free or not.
    for (int n = 1; used(name) && n < 100000; ++n) name = folder + stem + "-" + std::to_string(n) + extension;
    return name;
}

void PrinterDevice::record_output(std::vector<std::string> files, int job_id, const std::string& printer) {
    std::lock_guard lock(output_mutex);
    last_output.files = std::move(files);
    last_output.job_id = job_id;
    last_output.printer = printer;
}

bool PrinterDevice::keep_going() {
    // Once a stop is pending the procedure is not called again; the Busy guard makes calls it
    // dispatches back into this DC see an operation running.
    if (abort_proc_ && !abort_pending_) {
        Busy busy(busy_);
        if (!abort_proc_(dc_, 0)) {
            abort_pending_ = true;
            // An earlier reason, such as AbortDoc's, is kept.
            if (failure_.empty()) failure_ = "the document was cancelled";
        }
    }
    return !abort_pending_;
}

void PrinterDevice::discard_if_open() {
    // Idle and failed documents were already discarded, so this check keeps discard_document to
    // once per document.
    if (state_ == State::between_pages || state_ == State::in_page) discard_document();
}

void PrinterDevice::throw_away() {
    discard_if_open();
    state_ = State::idle;
}

int PrinterDevice::fail(std::string why) {
    discard_if_open();
    // A failure while idle (StartDoc during a running operation) stays idle; there is no document
    // to mark failed.
    if (state_ != State::idle) state_ = State::failed;
    failure_ = why;
    set_print_error(std::move(why));
    return SP_ERROR;
}

bool PrinterDevice::finish_abort_if_pending() {
    // While any operation is still running, the abort waits for the outermost one to finish.
    if (!abort_pending_ || busy_ > 0) return false;
    discard_if_open();
    // The document is gone; it stays failed, so that the calls still to come for it
    // (EndPage, EndDoc) say why, until EndDoc, AbortDoc or a new StartDoc.
    if (state_ != State::idle) state_ = State::failed;
    abort_pending_ = false;
    return true;
}

template <class F>
DrawStatus PrinterDevice::drawing(F&& draw) {
    // A drawing call re-entered from the abort procedure, or made outside a page, does nothing and
    // fails.
    if (busy_ > 0 || state_ != State::in_page) return DrawStatus::failed;
    DrawStatus status;
    {
        Busy busy(busy_);
        if (!keep_going()) {
            status = DrawStatus::failed;
        } else {
            status = draw();
        }
    }
    // Checked after the Busy guard is gone: an AbortDoc that came during draw() is carried out
    // here, whatever draw returned.
    if (finish_abort_if_pending()) return DrawStatus::failed;
    return status;
}

DrawStatus PrinterDevice::on_stretch_dib(const StretchDibCall& call, int* lines) {
    return drawing([&] { return draw_stretch_dib(call, lines); });
}
DrawStatus PrinterDevice::on_fill_path(const FillPathCall& call) {
    return drawing([&] { return draw_fill_path(call); });
}
DrawStatus PrinterDevice::on_pat_blt(const PatBltCall& call) {
    return drawing([&] { return draw_pat_blt(call); });
}

int PrinterDevice::on_start_doc(const DocStart& doc) {
    clear_print_error();
    if (busy_ > 0) return fail("the printer is busy with a page");
    if (state_ == State::failed) throw_away();
    if (state_ != State::idle) {
        set_print_error("a document is already open on printer '" + printer_.name + "'");
        return SP_ERROR;
    }
    doc_ = doc;
    // The job's title, when one was given, names the document everywhere.
    if (std::string title = current_job_options().title; !title.empty()) doc_.name = title;
    page_ = 0;
    // Clears what an earlier document made, so a document that fails reports no files of its own.
    record_output({}, 0, "");
    abort_pending_ = false;
    failure_.clear();
    std::string why;
    bool ok;
    {
        Busy busy(busy_);
        // A begin_document failure leaves the state idle, with nothing to discard.
        ok = begin_document(&why);
    }
    if (!ok) {
        set_print_error(why);
        return SP_ERROR;
    }
    state_ = State::between_pages;
    // Post-increment: this document gets the current id, the next StartDoc the one after.
    return next_job_id++;
}

int PrinterDevice::on_start_page() {
    if (busy_ > 0) return SP_ERROR;
    // A failed document keeps failing StartPage with its first reason.
    if (finish_abort_if_pending() || state_ == State::failed) return fail(failure_);
    if (state_ != State::between_pages) {
        set_print_error(state_ == State::idle ? "StartPage without a document" : "StartPage inside a page");
        return SP_ERROR;
    }
    // Counted before begin_page, so page_number() is 1 inside the first page's begin_page; a
    // failed begin_page still counts.
    ++page_;
    std::string why;
    bool ok;
    {
        Busy busy(busy_);
        ok = begin_page(&why);
    }
    if (!ok) return fail(why);
    state_ = State::in_page;
    return 1;
}

int PrinterDevice::on_end_page() {
    if (busy_ > 0) return SP_ERROR;
    if (finish_abort_if_pending() || state_ == State::failed) return fail(failure_);
    if (state_ != State::in_page) {
        set_print_error("EndPage without a page");
        return SP_ERROR;
    }
    std::string why;
    bool ok;
    {
        Busy busy(busy_);
        // keep_going runs both before and after finish_page; a stop before it skips writing the
        // page.
        ok = keep_going() && finish_page(&why) && keep_going();
    }
    // A carried-out abort reports the abort's reason, not finish_page's.
    if (finish_abort_if_pending()) return fail(failure_);
    if (!ok) return fail(why);
    state_ = State::between_pages;
    return 1;
}

int PrinterDevice::on_end_doc() {
    if (busy_ > 0) return SP_ERROR;
    // EndDoc inside a page ends the page first; if that fails, on_end_page has already marked the
    // document failed and throw_away brings it back to idle.
    if (state_ == State::in_page && on_end_page() < 0) {
        throw_away();
        return SP_ERROR;
    }
    // A failed or aborted document ends here: its reason is reported and the state returns to idle
    // for the next StartDoc.
    if (finish_abort_if_pending() || state_ == State::failed) {
        std::string why = failure_.empty() ? "the document failed" : failure_;
        throw_away();
        set_print_error(why);
        return SP_ERROR;
    }
    if (state_ == State::idle) {
        set_print_error("EndDoc without a document");
        return SP_ERROR;
    }
    std::string why;
    bool ok;
    {
        Busy busy(busy_);
        ok = finish_document(&why);
    }
    if (!ok) {
        // finish_document cleans up after itself; nothing of the document is left.
        state_ = State::idle;
        set_print_error(why);
        return SP_ERROR;
    }
    state_ = State::idle;
    return 1;
}

int PrinterDevice::on_abort_doc() {
    if (busy_ > 0) {
        // Inside one of our own operations (through the abort procedure): stop it at
        // its next check instead of pulling the page from under it.
        abort_pending_ = true;
        // This replaces any earlier failure reason with the abort's.
        failure_ = "the document was aborted";
        return 1;
    }
    // AbortDoc without a document is an error.
    if (state_ == State::idle) return SP_ERROR;
    throw_away();
    // Clears a stop the abort procedure may have asked for, so the next document starts fresh.
    abort_pending_ = false;
    return 1;
}

// While an operation is running, closing leaves the document to that operation.
void PrinterDevice::on_close() {
    // A DC deleted in the middle of a document: the document never completed.
    if (busy_ == 0) throw_away();
}

}  // namespace pw::print

// Returns a copy taken under the lock, so it stays whole while another document records its
// output.
PW_PRINT_OUTPUT pw_last_print_output() {
    std::lock_guard lock(pw::print::output_mutex);
    return pw::print::last_output;
}
