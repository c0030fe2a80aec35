// The options of every command that prints (`print`, `copy`): one set of names
// and meanings. A command registers them with add_print_options, adds its own
// (inputs, scanner options), and turns them into the job's settings with
// make_job_settings; run_job then prints and reports the same way for all.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_option_args.h"
#include "job/job_settings.h"
#include "job/print_job.h"

namespace CLI {
class App;
class Validator;
}

namespace lucentra {
class LogView;
}

namespace lucentra::cli {

struct PrintOptions {
    std::string printer;            // -d, --printer; "" LPDEST, PRINTER, else the default printer
    std::string output;             // -o, --output ("-": standard output)
    JobOptionArgs job;              // --media, --copies, --sides, --pages, --color-mode, --job-option, --title
    bool setup = false;             // --setup
    std::string scale;              // --scale auto|fit|fill|actual|PERCENT
    std::string position;           // --position center|top-left ("" not given)
    std::string orientation;        // --orientation auto|portrait|landscape
    std::optional<double> res;      // --res
    bool default_res = false;       // --default-res
    bool deep = true;               // --deep / --no-deep
    std::optional<int> brightness;  // --brightness
    std::optional<int> contrast;    // --contrast
    bool clip = false;              // --clip
    std::vector<std::string> set;   // --set NAME=VALUE
    std::string dialog;             // --dialog tty|default|cancel ("" not given)
    bool quiet = false, verbose = false;
    std::string log;                // --log FILE
    bool trace = false;             // --trace: every drawing call on the printer, on stderr
    bool wait = false;              // --wait: follow an IPP printer's or CUPS queue's job to its end
};

// Refuses a number that is not finite ("nan" passes every range check, as
// every comparison with it is false). For options that take a number.
extern const CLI::Validator kFinite;

// Registers every print option on `command`, bound to `options` (which must
// outlive the parse), in groups as a user looks for them: printer and output,
// job, size and resolution, image, messages.
void add_print_options(CLI::App& command, PrintOptions& options);

// The job settings the options give. Returns "" or the one-line reason they are
// refused (the command then exits with status 2 before anything prints).
std::string make_job_settings(const PrintOptions& options, JobSettings& settings);

// The log view the options ask for (verbosity, --log FILE). Throws
// std::exception with a readable reason when the log file cannot be opened.
std::unique_ptr<LogView> make_log_view(const PrintOptions& options);

// Prints `pages` as one document: chooses the Print dialog's provider, the
// output file and the trace, checks the job options against the printer
// (refused: one line, exit 2, nothing sent), loads the module, runs the job with
// the progress view and Ctrl-C, and prints the result line (every file written,
// or the printer's job id; on stderr when the document goes to stdout). `log` is the command's log view; it is closed after
// the module. Returns the exit status (commands.h).
int run_job(const PrintOptions& options, JobSettings& settings, const std::vector<JobPage>& pages,
            std::unique_ptr<LogView> log);
// The same for pages a source makes while the job runs (a scanner's sheets).
// `stop` is the job's stop flag, set when Ctrl-C's message is dispatched; the
// source may read it (and dispatch messages with InterruptWatch::pump) while
// it waits for a device.
int run_job(const PrintOptions& options, JobSettings& settings, PageSource& pages, std::unique_ptr<LogView> log,
            std::atomic<bool>& stop);

}  // namespace lucentra::cli
