/*
 * Decides what a print job sends. plan_job turns JobOptions into the platform's PW_JOB_OPTIONS,
 * asks pw_plan_job whether the named printer can take them, and installs the result with
 * pw_set_job_options. For a known page list, it applies page ranges and copies on the host
 * wherever the printer reports it cannot. With an empty printer name, the printer is not asked and
 * plan.printer keeps its default values.
 */
#include "job/job_plan.h"

#include <algorithm>

namespace lucentra {
namespace {

PW_JOB_OPTIONS platform_options(const JobOptions& options, int pages) {
    PW_JOB_OPTIONS job;
    job.media = options.media;
    job.copies = options.copies;
    job.sides = options.sides;
    job.page_ranges = page_ranges_text(options.pages, pages);
    job.color_mode = options.color_mode;
    job.orientation = options.orientation;
    job.attributes = options.attributes;
    job.title = options.title;
    return job;
}

}  // namespace

JobPlan plan_job(const std::string& printer, const std::vector<JobPage>& pages, const JobOptions& options) {
    JobPlan plan;
    const int count = (int)pages.size();
    // Refused before the printer is asked: ranges 5-8 on 3 pages give "the page ranges 5-8 select
    // none of the job's 3 pages".
    if (!options.pages.empty()) {
        bool any = false;
        for (int p = 1; p <= count; ++p) any = any || page_selected(options.pages, p);
        if (!any) {
            plan.problem = "the page ranges " + page_ranges_text(options.pages, count) + " select none of the job's " +
                           std::to_string(count) + " page" + (count == 1 ? "" : "s");
            plan.refused = true;
            return plan;
        }
    }
    PW_JOB_OPTIONS job = platform_options(options, count);
    if (!printer.empty()) {
        plan.problem = pw_plan_job(printer.c_str(), job, &plan.printer);
        if (!plan.problem.empty()) {
            // The problem counts as refused only when pw_plan_job named the printer, i.e. the
            // printer was found but an option failed.
            plan.refused = !plan.printer.printer.empty();
            return plan;
        }
    }
    // Whatever the printer does not do, the pages handed to it do.
    const bool printer_picks = plan.printer.printer_picks_pages;
    const bool printer_copies = plan.printer.printer_makes_copies;
    // What the host applies itself is removed from the installed options, so it is not applied
    // twice.
    if (!printer_picks) job.page_ranges.clear();
    if (!printer_copies) job.copies = 1;
    pw_set_job_options(job);

    std::vector<JobPage> once;
    for (int p = 1; p <= count; ++p)
        if (printer_picks || page_selected(options.pages, p)) once.push_back(pages[p - 1]);
    // Copies below 1 count as 1.
    const int copies = printer_copies ? 1 : std::max(1, options.copies);
    // Copies are collated: pages A,B with 2 copies give A,B,A,B.
    for (int c = 0; c < copies; ++c) plan.pages.insert(plan.pages.end(), once.begin(), once.end());
    return plan;
}

JobPlan plan_job(const std::string& printer, const JobOptions& options) {
    JobPlan plan;
    PW_JOB_OPTIONS job = platform_options(options, 0);
    if (!printer.empty()) {
        plan.problem = pw_plan_job(printer.c_str(), job, &plan.printer);
        if (!plan.problem.empty()) {
            plan.refused = !plan.printer.printer.empty();
            return plan;
        }
        // Pages that do not exist yet cannot be dropped or repeated, so ranges and copies the
        // printer cannot handle are refused.
        if (!options.pages.empty() && !plan.printer.printer_picks_pages) {
            plan.problem = "printer '" + plan.printer.printer + "' cannot pick pages itself, and pages being scanned "
                           "cannot be left out";
            plan.refused = true;
            return plan;
        }
        if (options.copies > 1 && !plan.printer.printer_makes_copies) {
            plan.problem = "printer '" + plan.printer.printer + "' cannot make copies itself, and pages being "
                           "scanned cannot be repeated";
            plan.refused = true;
            return plan;
        }
    }
    pw_set_job_options(job);
    return plan;
}

}  // namespace lucentra
