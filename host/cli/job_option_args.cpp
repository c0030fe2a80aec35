/*
 * Puts the job options that the printing subcommands share onto a CLI11 subcommand and turns the
 * parsed strings into JobOptions. add_job_option_args binds each option to a field of a
 * JobOptionArgs that the caller keeps, so the fields are filled only when the command line is
 * parsed, and job_options_from must run after that parse. Media, copies and title pass through as
 * given; sides, colour mode, pages and job attributes are parsed, and the first refusal stops the
 * conversion.
 */
#include "cli/job_option_args.h"

#include <CLI/CLI.hpp>

namespace lucentra::cli {

void add_job_option_args(CLI::App* command, JobOptionArgs& a, const std::string& group) {
    command->add_option("--media", a.media,
                        "Paper: A4, Letter, Legal, A3, A5, B5, a PWG name (iso_a5_148x210mm) or a size "
                        "(100x150mm); default: the printer's (file printers: PAPERSIZE, /etc/papersize, the locale)")
        ->group(group);
    // CLI11 refuses a count outside 1 to 999 at parse time, so job_options_from copies it without
    // checking again.
    command->add_option("-n,--copies", a.copies, "Number of copies (1 to 999)")
        ->check(CLI::Range(1, 999))
        ->group(group);
    command->add_option("--sides", a.sides, "one-sided, two-sided-long-edge or two-sided-short-edge (IPP printers)")
        ->group(group);
    command->add_option("--pages", a.pages, "Pages of the whole job to print, e.g. 1-3,7 or 5-")->group(group);
    command->add_option("--color-mode", a.color_mode, "auto, color or monochrome")->group(group);
    command->add_option("--job-option", a.job_options,
                        "A further IPP job attribute NAME=VALUE, sent as given (may repeat; like lp -o)")
        ->group(group);
    command->add_option("-t,--title", a.title, "The document's name: the job name and PDF title "
                                               "(default \"VL Lucentra LT\")")
        ->group(group);
}

std::string job_options_from(const JobOptionArgs& a, JobOptions* out) {
    // Built in a local copy so that *out is written only when every option is accepted; a refusal
    // leaves *out as it was.
    JobOptions o;
    std::string why;
    o.media = a.media;
    o.copies = a.copies;
    o.title = a.title;
    // An empty string leaves that field of JobOptions at its default; only an option that was
    // given is parsed, and its refusal comes back prefixed with the option's name, such as
    // "--sides: ...".
    if (!a.sides.empty() && !(why = parse_sides(a.sides, &o.sides)).empty()) return "--sides: " + why;
    if (!a.color_mode.empty() && !(why = parse_color_mode(a.color_mode, &o.color_mode)).empty())
        return "--color-mode: " + why;
    if (!a.pages.empty() && !(why = parse_page_ranges(a.pages, &o.pages)).empty()) return "--pages: " + why;
    // Each --job-option is parsed in the order given, and the first malformed one refuses the
    // whole set.
    for (const std::string& text : a.job_options) {
        std::pair<std::string, std::string> attribute;
        if (!(why = parse_job_attribute(text, &attribute)).empty()) return "--job-option: " + why;
        o.attributes.push_back(attribute);
    }
    *out = o;
    return "";
}

}  // namespace lucentra::cli
