// lucentra print: checks every input, loads the printer module and prints one
// document.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/commands.h"
#include "decode/image.h"
#include "layout/load_layout.h"
#include "ui/log_view.h"
#include "pw/spool.h"
#include "ui/interrupt.h"
#include "ui/printable.h"

namespace lucentra::cli {
namespace {

int refuse(const std::string& why) {
    fprintf(stderr, "lucentra: %s\n", printable(why).c_str());
    return kRefused;
}

// Whether `a` and `b` name one existing regular file (links and other spellings
// included).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A scan read from standard input ("-"), kept in a temporary file for as long
// as the job runs: the decoders read a page more than once.
// A signal that ends the program removes it too (pw_add_temporary_file).
class StdinScan {
public:
    ~StdinScan() {
        if (path_.empty()) return;
        HeldSignals held;
        pw_forget_temporary_file(path_.c_str());
        unlink(path_.c_str());
    }
    // Copies standard input; "" or the reason it could not.
    std::string read() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lucentra-stdin-XXXXXX";
        int fd, error = 0;
        {
            HeldSignals held;
            fd = mkstemp(path_.data());
            error = errno;
            if (fd >= 0) pw_add_temporary_file(path_.c_str());
        }
        if (fd < 0) {
            path_.clear();
            return std::string("cannot keep standard input in a temporary file: ") + strerror(error);
        }
        char buffer[65536];
        ssize_t got;
        std::string problem;
        while ((got = ::read(0, buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                problem = std::string("cannot read standard input: ") + strerror(errno);
                break;
            }
            for (ssize_t done = 0; done < got && problem.empty();) {
                ssize_t put = ::write(fd, buffer + done, (size_t)(got - done));
                if (put < 0 && errno != EINTR) problem = std::string("cannot keep standard input: ") + strerror(errno);
                if (put > 0) done += put;
            }
            if (!problem.empty()) break;
        }
        close(fd);
        return problem;
    }
    const std::string& path() const { return path_; }
    // The message as the user should read it: the temporary file is "standard input".
    std::string told(std::string message) const {
        if (path_.empty()) return message;
        for (size_t at; (at = message.find(path_)) != std::string::npos;)
            message.replace(at, path_.size(), "standard input");
        return message;
    }

private:
    std::string path_;
};

// A file name's stem: "scans/page 1.tif" -> "page 1".
std::string stem_of(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

int print_command(const PrintCommandOptions& command) {
    const PrintOptions& o = command.print;
    JobSettings settings;
    if (std::string problem = make_job_settings(o, settings); !problem.empty()) return refuse(problem);

    // Every input is opened (headers only) before anything is printed, so a bad
    // one stops the job before a document exists.
    DecodeOptions decode;
    decode.fallback_dpi = command.dpi;
    std::vector<JobPage> pages;
    StdinScan stdin_scan;
    for (const std::string& given : command.inputs) {
        std::string input = given;
        if (given == "-") {
            if (!stdin_scan.path().empty()) return refuse("standard input (-) can be read only once");
            if (std::string why = stdin_scan.read(); !why.empty()) return refuse(why);
            input = stdin_scan.path();
        }
        const std::string name = given == "-" ? std::string("standard input") : given;
        if (is_layout_file(input)) {
            // A layout is checked whole (every scan, every region) here, before
            // the document starts.
            std::shared_ptr<const Layout> layout;
            try {
                layout = std::make_shared<const Layout>(load_layout(input, decode));
            } catch (const LayoutError& e) {
                return refuse(stdin_scan.told(e.what()));
            }
            for (const LayoutPage& page : layout->pages) {
                std::string label = layout->pages.size() > 1 ? name + " " + page.label : name;
                // The job page shares the layout's lifetime through the aliasing pointer.
                pages.push_back({page.image, page.scan_page, label, std::shared_ptr<const LayoutPage>(layout, &page)});
            }
            continue;
        }
        std::shared_ptr<const ImageFile> image;
        try {
            image = open_image(input, decode);
        } catch (const DecodeError& e) {
            return refuse(stdin_scan.told(e.what()));
        }
        for (int i = 0; i < image->page_count(); ++i)
            pages.push_back(
                {image, i, image->page_count() > 1 ? name + " page " + std::to_string(i + 1) : name, nullptr});
    }
    // A file printer without an output file names it after the first input.
    settings.output_name = command.inputs.front() == "-" ? "scan" : stem_of(command.inputs.front());
    // No output may replace an input: the printers refuse such a file before
    // writing anything, and the log (written from the start) is checked here.
    pw_protect_file(nullptr);
    std::vector<std::string> protected_paths = command.inputs;
    for (const JobPage& page : pages) protected_paths.push_back(page.image->path());
    for (const std::string& path : protected_paths) {
        pw_protect_file(path.c_str());
        if (!o.log.empty() && same_file(o.log, path))
            return refuse("the log file '" + o.log + "' is the input '" + path + "'; choose another log file");
    }

    std::unique_ptr<LogView> log;
    try {
        log = make_log_view(o);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    return run_job(o, settings, pages, std::move(log));
}

}  // namespace lucentra::cli
