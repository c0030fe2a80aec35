// How a job's options reach its printer: checked against what the printer
// supports before anything is sent, installed for the document, and the pages
// the destination is handed (dropped and repeated where the printer does not
// pick pages or make copies itself).
#pragma once

#include <string>
#include <vector>

#include "job/job_options.h"
#include "job/job_settings.h"
#include "pw/spool.h"

namespace lucentra {

// What the destination is given for a job, once the printer has been asked.
struct JobPlan {
    std::string problem;          // "" when the printer can carry every option
    bool refused = false;         // the problem is an option's value, not a printer that is missing or gone
    PW_JOB_PLAN printer;          // how the printer carries them
    std::vector<JobPage> pages;   // the pages to hand the destination, in order
};

// Checks the job options against `printer` (asking an IPP printer for its
// supported values; nothing is sent) and installs them for the job's document.
// Page ranges are dropped here unless the printer picks the pages itself, and
// copies are the pages repeated (collated) unless the printer makes them.
JobPlan plan_job(const std::string& printer, const std::vector<JobPage>& pages, const JobOptions& options);
// The same for pages a source makes while the job runs (a scanner's sheets),
// which cannot be dropped or repeated before they exist: page ranges and copies
// the printer cannot handle itself are refused.
JobPlan plan_job(const std::string& printer, const JobOptions& options);

}  // namespace lucentra
