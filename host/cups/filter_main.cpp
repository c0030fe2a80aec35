// pagewright-filter: a CUPS filter that prints scans (PNG, TIFF, JPEG, PNM)
// through the Pagewright destination, with the same job driver as
// `lucentra print`.
//
//   pagewright-filter job-id user title copies options [file]
//
// The scan is `file`, or standard input when no file is given. The document goes
// to standard output, as PDF or, when the server's next step wants it
// (FINAL_CONTENT_TYPE=image/pwg-raster), as PWG raster, and only once every page
// printed: a failed or cancelled job writes nothing there. Messages go to stderr
// with the prefixes the server reads: "ERROR:", "INFO:", "PAGE:", "ATTR:".
//
// Paper, printable area, resolution and colour come from the queue's PPD (the
// PPD variable) with the job's options marked in it; the plug-in and its
// libraries are loaded from beside this program. SIGTERM (the server cancelling
// the job) stops the job cleanly: the temporary files go, nothing is written.
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cups/filter_options.h"
#include "cups/queue_printer.h"
#include "decode/image.h"
#include "job/job_error.h"
#include "job/job_plan.h"
#include "job/page_fit.h"
#include "job/plugin_module.h"
#include "job/print_job.h"
#include "pw/commdlg.h"
#include "pw/spool.h"
#include "ui/interrupt.h"
#include "ui/log_view.h"

namespace fs = std::filesystem;
using namespace lucentra;
using namespace lucentra::cups;

namespace {

constexpr const char* kPrinterName = "pagewright-filter";

int fail(const std::string& why) {
    std::fprintf(stderr, "ERROR: %s\n", why.c_str());
    return 1;
}

// A folder of our own under the server's TMPDIR, removed on every way out, a
// signal that ends the program included (pw_add_temporary_file).
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagewright-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        HeldSignals held;
        if (mkdtemp(buf.data())) {
            path_ = buf.data();
            pw_add_temporary_file(path_.c_str());
        }
    }
    ~TempFolder() {
        if (path_.empty()) return;
        HeldSignals held;
        for (const std::string& file : files_) pw_forget_temporary_file(file.c_str());
        pw_forget_temporary_file(path_.c_str());
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // The path of a file named `name` in the folder, which goes with the folder.
    std::string file(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        pw_add_temporary_file(files_.back().c_str());
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Copies `in` to `out` whole; false on a read or write error or when `stop` is set.
bool copy_stream(int in, int out, const std::atomic<bool>& stop) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        if (stop) return false;
        ssize_t n = read(in, buf.data(), buf.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf.data() + done, (size_t)(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Progress in the server's words: a page started, how far it is, a page done.
class ServerProgress : public JobObserver {
public:
    void page_started(int page, int pages, const std::string&) override {
        std::fprintf(stderr, "INFO: Printing page %d of %d\n", page, pages);
        InterruptWatch::pump();
    }
    void page_progress(int, int, float percent) override {
        int p = (int)percent;
        if (p / 10 != last_ / 10) std::fprintf(stderr, "ATTR: job-media-progress=%d\n", p);
        last_ = p;
        InterruptWatch::pump();
    }
    void page_finished(int page, int) override {
        std::fprintf(stderr, "PAGE: %d 1\n", page);
        last_ = -1;
    }
    void between_pages() override { InterruptWatch::pump(); }

private:
    int last_ = -1;
};

std::vector<std::pair<std::string, std::string>> job_options(const char* text) {
    cups_option_t* list = nullptr;
    int count = cupsParseOptions(text, 0, &list);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < count; ++i) out.emplace_back(list[i].name, list[i].value ? list[i].value : "");
    cupsFreeOptions(count, list);
    return out;
}

int run(int argc, char** argv) {
    remove_temporary_files_on_signals();
    // Nothing but the document may reach standard output.
    setvbuf(stderr, nullptr, _IOLBF, 0);
    const int document_out = dup(STDOUT_FILENO);
    if (document_out < 0) return fail("cannot use standard output");
    if (int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }

    const int copies_asked = std::atoi(argv[4]);
    const auto options = job_options(argv[5]);
    FilterOptions request;
    try {
        request = read_filter_options(options);
    } catch (const FilterOptionError& e) {
        return fail(e.what());
    }

    std::atomic<bool> stop{false};
    InterruptWatch interrupt(stop, [] { std::fprintf(stderr, "INFO: Job cancelled\n"); });

    TempFolder temp;
    if (temp.path().empty()) return fail("cannot make a temporary folder (TMPDIR)");

    // The decoders read a scan more than once, so standard input is kept in a file.
    std::string scan_path;
    if (argc == 7) {
        scan_path = argv[6];
    } else {
        scan_path = temp.file("scan");
        int fd = open(scan_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        bool copied = fd >= 0 && copy_stream(STDIN_FILENO, fd, stop);
        if (fd >= 0 && close(fd) != 0) copied = false;
        if (stop) return 1;
        if (!copied) return fail("cannot keep the scan from standard input in " + temp.path());
    }

    // The spool file's name means nothing to the user; the job's title does.
    const std::string title = argv[3];
    auto in_user_words = [&](std::string why) {
        for (size_t at; !scan_path.empty() && (at = why.find(scan_path)) != std::string::npos;)
            why.replace(at, scan_path.size(), title);
        return why;
    };
    std::shared_ptr<const ImageFile> image;
    try {
        image = open_image(scan_path);
    } catch (const DecodeError& e) {
        return fail(in_user_words(e.what()));
    }

    const char* ppd = std::getenv("PPD");
    const char* final_type = std::getenv("FINAL_CONTENT_TYPE");
    JobSettings& settings = request.settings;
    std::string& colour_mode = settings.job.color_mode;
    const std::optional<bool> colour_asked =
        colour_mode == "color" ? std::optional<bool>(true) : colour_mode == "monochrome" ? std::optional<bool>(false)
                                                                                         : std::nullopt;
    QueuePrinter queue = describe_queue(ppd ? ppd : "", options, request.media, colour_asked,
                                        final_type ? final_type : "application/pdf");
    for (const std::string& note : queue.notes) std::fprintf(stderr, "INFO: %s\n", note.c_str());
    if (colour_mode == "color" && !queue.colour) {
        // The server took the job for this queue; a black-and-white printer
        // prints it in gray rather than failing it.
        request.notes.push_back("print-color-mode=color: the queue prints black and white only");
        colour_mode.clear();
    }
    // Without a PPD the paper is found by name as lucentra print finds it.
    if (!queue.ppd) settings.job.media = request.media;
    const std::string output = temp.file(queue.pwg ? "document.pwg" : "document.pdf");
    pw_set_process_printers(printers_file_section(queue, kPrinterName, output).c_str());
    pw_set_print_dialog_provider(pw_print_dialog_accept_default());
    settings.printer = kPrinterName;

    // Pages: the job's ranges over every page of the scan, and the copies the
    // printer does not make itself, planned as lucentra print plans them.
    std::vector<JobPage> scan_pages;
    for (int i = 0; i < image->page_count(); ++i)
        scan_pages.push_back({image, i, title + " page " + std::to_string(i + 1), nullptr});
    settings.job.copies = queue.manual_copies ? std::max(1, copies_asked) : 1;
    JobPlan plan = plan_job(kPrinterName, scan_pages, settings.job);
    if (!plan.problem.empty()) return fail(in_user_words(plan.problem));
    const std::vector<JobPage> pages = std::move(plan.pages);

    if (request.size != PageSize::Settled) {
        std::optional<PrintableArea> area = printable_area(kPrinterName);
        if (!area) return fail(std::string("cannot set up the printer: ") + pw_last_print_error());
        resolve_page_size(request, image->page(pages.front().page), (double)area->width / area->resolution,
                          (double)area->height / area->resolution);
    }
    for (const std::string& note : request.notes) std::fprintf(stderr, "INFO: %s\n", note.c_str());

    std::unique_ptr<PluginModule> module;
    try {
        module = std::make_unique<PluginModule>(
            ModuleLocation{(fs::path(program_folder()) / kModuleFileName).string(), "filter's folder"});
    } catch (const JobError& e) {
        return fail(e.what());
    }
    JobResult result;
    {
        LogView log(Verbosity::Normal, stderr, "");
        ServerProgress progress;
        result = run_print_job(*module->destination(), pages, settings, progress, stop);
    }
    module.reset();

    if (result.outcome == JobOutcome::Cancelled || stop) return 1;
    if (result.outcome != JobOutcome::Printed) return fail(in_user_words(result.reason));
    int in = open(output.c_str(), O_RDONLY);
    bool sent = in >= 0 && copy_stream(in, document_out, stop);
    if (in >= 0) close(in);
    if (!sent) return stop ? 1 : fail("cannot write the document to standard output");
    std::fprintf(stderr, "INFO: Printed %d page%s\n", result.pages_printed, result.pages_printed == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "pagewright-filter");
        return 1;
    }
    return run(argc, argv);
}
