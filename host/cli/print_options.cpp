// The print options shared by `print` and `copy`, and the common end of both:
// running the job and reporting its result.
#include "cli/print_options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "cli/commands.h"
#include "cups/admin_module.h"
#include "job/job_error.h"
#include "job/job_plan.h"
#include "job/plugin_module.h"
#include "job/print_job.h"
#include "pw/commdlg.h"
#include "pw/spool.h"
#include "pw/user.h"
#include "ui/exit_watch.h"
#include "ui/interrupt.h"
#include "ui/log_view.h"
#include "ui/progress_view.h"
#include "ui/printable.h"

namespace lucentra::cli {
namespace {

// Returns "" when there is no default printer or the call fails, for instance when the name does
// not fit the 512-byte buffer.
std::string default_printer_name() {
    char name[512];
    DWORD size = sizeof name;
    return GetDefaultPrinterA(name, &size) ? std::string(name) : std::string();
}

// What the job made, as the result line names it.
std::string made(const PW_PRINT_OUTPUT& output, const std::string& printer) {
    // The destination's own printer name is preferred; a job id gives "\"Office\" as job 42",
    // files give "\"PDF\": a.pdf, standard output", and neither gives the quoted name alone.
    std::string where = "\"" + (output.printer.empty() ? printer : output.printer) + "\"";
    if (output.job_id > 0) return where + " as job " + std::to_string(output.job_id);
    std::string files;
    for (const std::string& f : output.files) files += (files.empty() ? "" : ", ") + (f == "-" ? "standard output" : f);
    return files.empty() ? where : where + ": " + files;
}

// Message boxes the destination shows while it works are its notes, not
// failures: the job's own result says whether it printed. They show with -v and
// go to the log file.
int note_box(void*, HWND, LPCSTR text, LPCSTR, UINT) {
    // Null text is logged as ""; returning IDOK lets the destination go on as if the box had been
    // confirmed.
    err.log(0, "message box", 0, 9, 1, 2, 3, "%s", text ? text : "");
    return IDOK;
}

// Where the document goes, before the printer is asked whether it can take it.
void set_output(const PrintOptions& o, const JobSettings& settings) {
    // The output path is set only when given; the stem is always set, "scan" when the first input
    // gave none.
    if (!o.output.empty()) pw_set_print_output(o.output.c_str());
    // A new file is named after the first input; a scanned page is a "scan".
    pw_set_print_output_stem(settings.output_name.empty() ? "scan" : settings.output_name.c_str());
}

// A plan the printer refused: an option's value (2) or a printer that is missing
// or does not answer (1).
int plan_failed(const JobPlan& plan) {
    // plan.refused gives kRefused, any other problem kFailed.
    fprintf(stderr, "lucentra: %s\n", printable(plan.problem).c_str());
    return plan.refused ? kRefused : kFailed;
}

// The printer the options are checked against: none while a dialog will choose it.
std::string planned_printer(const JobSettings& settings) {
    // With --setup the Print Setup dialog picks the printer, so the plan gets an empty name.
    return settings.print_setup ? std::string() : settings.printer;
}

}  // namespace

// strtod maps "nan", "inf" and overflowing input such as "1e999" to values that are not finite,
// which are refused; an empty return accepts the text.
const CLI::Validator kFinite(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        return std::isfinite(value) ? std::string() : "\"" + text + "\" is not a number";
    },
    "", "finite");

// Each option writes straight into a field of `p`; add_job_option_args adds the job options under
// the group "Job".
void add_print_options(CLI::App& command, PrintOptions& p) {
    const std::string where = "Printer and output";
    command
        .add_option("-d,--printer", p.printer,
                    "A built-in printer (\"PDF\", \"PNG\", \"Fax\"), a CUPS queue or an ipp:// URI; "
                    "default: LPDEST, PRINTER, else the default printer (\"PDF\")")
        ->group(where);
    command
        .add_option("-o,--output", p.output,
                    "Output file of a file printer (PDF, PNG, Fax); - is standard output; default: a new file "
                    "named after the first input (scan.pdf, scan-1.pdf...)")
        ->group(where);
    command
        .add_option("--dialog", p.dialog,
                    "Who answers the Print dialog: tty (ask on the terminal), default (accept the default "
                    "printer), cancel. Without --printer, tty or cancel lets the dialog choose the printer")
        ->check(CLI::IsMember({"tty", "default", "cancel"}))
        ->group(where);
    command.add_flag("--setup", p.setup, "Show the Print Setup dialog before printing")->group(where);
    add_job_option_args(&command, p.job, "Job");
    const std::string size = "Size and resolution";
    command
        .add_option("--scale", p.scale,
                    "auto (the default: actual size when the page fits the printable area, else fit), fit, fill "
                    "(cover the printable area, cropping evenly), actual (never resized), or a percentage (12 to 1200)")
        ->group(size);
    command
        .add_option("--position", p.position,
                    "center (the default, but for --scale actual) or top-left (the module's own placement)")
        ->group(size);
    command
        .add_option("--orientation", p.orientation,
                    "auto (the default: turn a page across the paper when it then prints larger or uncropped), "
                    "portrait (never turn) or landscape (always turn a quarter counter-clockwise)")
        ->group(size);
    command
        .add_option("--res", p.res, "Resolution the scan is sent at, dots per inch (12 to 9600); "
                                    "default: each scan's own resolution")
        ->check(kFinite & CLI::Range(12.0, 9600.0))
        ->group(size);
    command
        .add_flag("--default-res", p.default_res, "Send scans at the module's default resolution "
                                                  "(engine variable printer_default_res)")
        ->group(size);
    const std::string look = "Image";
    command
        .add_flag("--deep,!--no-deep", p.deep,
                  "Deep bitmaps: 8-bit gray and 24-bit colour (the default); --no-deep sends 4-bit gray "
                  "and 8-bit images")
        ->group(look);
    command.add_option("--brightness", p.brightness, "Added to every sample (-255 to 255)")
        ->check(CLI::Range(-255, 255))
        ->group(look);
    command.add_option("--contrast", p.contrast, "Strength of the contrast curve (-255 to 255)")
        ->check(CLI::Range(-255, 255))
        ->group(look);
    command.add_flag("--clip", p.clip, "Snap near-white to white and near-black to black")->group(look);
    command.add_option("--set", p.set, "Set an engine variable, NAME=VALUE (may repeat)")->group(look);
    const std::string said = "Messages";
    command.add_flag("-q,--quiet", p.quiet, "Show nothing but the result line")->group(said);
    command.add_flag("-v,--verbose", p.verbose, "Show every log entry and the module's notes, trace lines included")
        ->group(said);
    command.add_option("--log", p.log, "Write every log entry to FILE as JSON lines")->group(said);
    command.add_flag("--wait", p.wait,
                     "For an IPP printer or CUPS queue: wait until the job is completed, aborted or cancelled, "
                     "and report how it ended")
        ->group(said);
    command.add_flag("--trace", p.trace, "Show every drawing call made on the printer, one line each, on stderr")
        ->group(said);
}

// Checks run in order and the first failure returns its reason, leaving settings partly filled; ""
// means every option was accepted.
std::string make_job_settings(const PrintOptions& o, JobSettings& settings) {
    if (std::string why = parse_scale(o.scale, settings); !why.empty()) return "--scale " + why;
    // Position is parsed only when given, so the parser's default applies otherwise.
    if (!o.position.empty())
        if (std::string why = parse_position(o.position, settings); !why.empty()) return "--position " + why;
    if (std::string why = parse_orientation(o.orientation, settings); !why.empty()) return "--orientation " + why;
    for (const std::string& assignment : o.set) {
        auto equals = assignment.find('=');
        // Splits at the first '=': "a=b=c" sets a to "b=c", "a=" sets a to "", and "=5" or "a" is
        // refused.
        if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE, not \"" + assignment + "\"";
        settings.variables.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    settings.print_setup = o.setup;
    settings.resolution = o.res;
    settings.default_resolution = o.default_res;
    settings.deep = o.deep;
    settings.brightness = o.brightness;
    settings.contrast = o.contrast;
    settings.clip = o.clip;
    if (std::string why = job_options_from(o.job, &settings.job); !why.empty()) return why;
    settings.printer = o.printer;
    // An explicit printer wins; otherwise the environment and then the default printer are used
    // only with --dialog absent or "default", so tty or cancel leaves it empty for the dialog to
    // choose.
    if (settings.printer.empty() && (o.dialog.empty() || o.dialog == "default")) {
        // Without a printer name the destination would ask the Print dialog; a
        // user who named no printer and no dialog wants the one the environment
        // names, as lp does, else the default printer.
        settings.printer = printer_from_environment();
        if (settings.printer.empty()) settings.printer = default_printer_name();
    }
    return "";
}

std::unique_ptr<LogView> make_log_view(const PrintOptions& o) {
    // --quiet wins over --verbose.
    const Verbosity verbosity = o.quiet ? Verbosity::Quiet : o.verbose ? Verbosity::Verbose : Verbosity::Normal;
    return std::make_unique<LogView>(verbosity, stderr, o.log);
}

namespace {

using Driver = std::function<JobResult(EDESTINATION&, JobObserver&)>;

// --wait: follows the job on its printer or CUPS server until it ends.
int wait_for_job(const std::string& printer, int job_id, bool quiet) {
    // stop is set by InterruptWatch on Ctrl-C; the admin module reads it while waiting and the
    // pump callback dispatches messages so that can happen.
    std::atomic<bool> stop{false};
    cups::JobEnd end;
    try {
        InterruptWatch interrupt(stop, {});
        end = cups::admin_module().wait_for_job(
            printer, job_id, stop,
            [&](const std::string& state) {
                if (!quiet) fprintf(stderr, "lucentra: job %d: %s\n", job_id, state.c_str());
            },
            [] { InterruptWatch::pump(); });
    } catch (const std::exception& e) {
        fprintf(stderr, "lucentra: %s\n", e.what());
        return kFailed;
    }
    // The wait ended before the job did; the job keeps running on the printer and kStopped is
    // returned.
    if (!end.ended) {
        fprintf(stderr, "lucentra: stopped waiting; job %d goes on on \"%s\"\n", job_id, printer.c_str());
        return kStopped;
    }
    // Any state other than completed is reported with its name and any reason, as kFailed.
    if (end.state == 9) {  // IPP job-state completed
        printf("Job %d on \"%s\" completed\n", job_id, printer.c_str());
        return kOk;
    }
    fprintf(stderr, "lucentra: job %d on \"%s\" %s%s%s\n", job_id, printer.c_str(), end.state_name.c_str(),
            end.reason.empty() ? "" : ": ", end.reason.c_str());
    return kFailed;
}

// Sets the dialog provider and trace, loads the module, runs `drive` under the progress view and
// Ctrl-C, writes the result line, releases the module, restores the box hook, closes the log, and
// only then may wait for the job.
int run_and_report(const PrintOptions& o, JobSettings& settings, std::unique_ptr<LogView> log,
                   std::atomic<bool>& stop, const Driver& drive) {
    // Who answers the Print dialog.
    if (o.dialog == "tty")
        pw_set_print_dialog_provider(pw_print_dialog_terminal());
    else if (o.dialog == "cancel")
        pw_set_print_dialog_provider(pw_print_dialog_script({PW_PRINT_DIALOG_ANSWER::Cancel()}));
    else
        pw_set_print_dialog_provider(pw_print_dialog_accept_default());
    // Each traced drawing call becomes one stderr line.
    if (o.trace) pw_set_printer_trace([](const std::string& line) { std::fprintf(stderr, "lucentra: trace: %s\n", line.c_str()); });

    std::unique_ptr<PluginModule> module;
    try {
        module = std::make_unique<PluginModule>(locate_module(program_folder()));
    } catch (const JobError& e) {
        fprintf(stderr, "lucentra: %s\n", printable(e.what()).c_str());
        return kFailed;
    }

    // Quiet shows no progress, a terminal gets a bar, anything else gets plain lines; the callback
    // lets Ctrl-C be dispatched while progress is drawn.
    const bool terminal = isatty(fileno(stderr));
    ProgressView progress(stderr,
                          o.quiet ? ProgressView::Style::Silent
                                  : terminal ? ProgressView::Style::Bar : ProgressView::Style::Lines,
                          [] { InterruptWatch::pump(); });
    // A log line first ends the progress line so the two do not share a line.
    log->set_before_line([&] { progress.break_line(); });
    void* previous_box_ctx = nullptr;
    // The previous hook is kept so it can be restored once the module is gone.
    PW_MESSAGEBOX_HOOK previous_box = pw_set_message_box_hook(&note_box, nullptr, &previous_box_ctx);
    JobResult result;
    {
        // The interrupt watch covers only the job; its callback runs on the first Ctrl-C.
        InterruptWatch interrupt(stop, [&] {
            progress.break_line();
            if (!o.quiet) fprintf(stderr, "lucentra: stopping (Ctrl-C again to quit at once)\n");
        });
        result = drive(*module->destination(), progress);
    }
    progress.break_line();

    // The result line. The printed one is written even when quiet: scripts
    // read the path from it. With the document on standard output, it goes
    // to stderr.
    const PW_PRINT_OUTPUT output = pw_last_print_output();
    FILE* stream = stderr;
    std::string report;
    int status = kFailed;
    switch (result.outcome) {
    case JobOutcome::Printed: {
        const std::string where =
            made(output, settings.printer.empty() ? std::string("the chosen printer") : settings.printer);
        // The result line goes to stdout unless the document itself is written there.
        stream = o.output == "-" ? stderr : stdout;
        report = "Printed " + std::to_string(result.pages_printed) + " page" + (result.pages_printed == 1 ? "" : "s") +
                 " on " + printable(where) + "\n";
        status = kOk;
        break;
    }
    // A cancelled job reports its reason with kStopped.
    case JobOutcome::Cancelled:
        report = "lucentra: " + printable(result.reason) + "\n";
        status = kStopped;
        break;
    case JobOutcome::Failed:
    default:
        report = "lucentra: " + printable(result.reason) + "\n";
        status = kFailed;
        break;
    }
    // The job is settled: letting go of the module must not keep its report
    // from the user.
    fflush(stdout);
    fflush(stderr);
    arm_exit_watch(status, report, fileno(stream));
    module.reset();
    pw_set_message_box_hook(previous_box, previous_box_ctx, nullptr);
    // The log is closed after the module and the hook, then the report is written and marked as
    // written.
    log.reset();
    fputs(report.c_str(), stream);
    fflush(stream);
    exit_report_written();

    // Waits only for a printed job with --wait and a positive job id; file printers give none, so
    // their status is returned here.
    if (result.outcome != JobOutcome::Printed || !o.wait || output.job_id <= 0) return status;
    disarm_exit_watch();
    // The exit watch is disarmed first because waiting outlives the report.
    return wait_for_job(output.printer.empty() ? settings.printer : output.printer, output.job_id, o.quiet);
}

}  // namespace

int run_job(const PrintOptions& o, JobSettings& settings, const std::vector<JobPage>& given,
            std::unique_ptr<LogView> log) {
    // The output is set before planning, so the plan sees the destination file.
    set_output(o, settings);
    // The options are checked against the printer before anything is sent.
    JobPlan plan = plan_job(planned_printer(settings), given, settings.job);
    if (!plan.problem.empty()) return plan_failed(plan);
    // The plan's pages are the ones printed, not `given`.
    const std::vector<JobPage> pages = std::move(plan.pages);
    // This overload owns the stop flag; the lambda holds it and the pages by reference, and both
    // outlive run_and_report.
    std::atomic<bool> stop{false};
    return run_and_report(o, settings, std::move(log), stop, [&](EDESTINATION& destination, JobObserver& observer) {
        return run_print_job(destination, pages, settings, observer, stop);
    });
}

int run_job(const PrintOptions& o, JobSettings& settings, PageSource& pages, std::unique_ptr<LogView> log,
            std::atomic<bool>& stop) {
    set_output(o, settings);
    // The source makes its pages later, so only the job options are checked against the printer.
    JobPlan plan = plan_job(planned_printer(settings), settings.job);
    if (!plan.problem.empty()) return plan_failed(plan);
    return run_and_report(o, settings, std::move(log), stop, [&](EDESTINATION& destination, JobObserver& observer) {
        return run_print_job(destination, pages, settings, observer, stop);
    });
}

}  // namespace lucentra::cli
