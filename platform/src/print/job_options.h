// The job options of this process (pw_set_job_options) and what they mean for
// one printer: the paper and colour a document is laid out on, whether the
// printer can take each value, and the IPP job attributes that carry them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "print/printer.h"
#include "pw/spool.h"

namespace pw::print {

PW_JOB_OPTIONS current_job_options();
void set_current_job_options(const PW_JOB_OPTIONS& options);

// The paper (and for an IPP printer, its margins) a document on `printer` is laid
// out on: the job's media, else the printer's own paper. False with the reason
// when the printer has no such paper.
bool job_paper(const Printer& printer, const PW_JOB_OPTIONS& options, Paper* paper, Margins* margins,
               std::string* why);

// "" when `printer` can carry every option, else one line saying which value it
// cannot take and what it takes instead.
std::string check_job_options(const Printer& printer, const PW_JOB_OPTIONS& options);

// The page settings of a document with the job options applied to `settings`
// (made from the printer and a DEVMODE): the media's paper and margins, the
// colour mode. Options are checked before; a paper that cannot be found keeps
// the settings' own.
JobSettings with_job_options(const Printer& printer, JobSettings settings, const PW_JOB_OPTIONS& options);

// The IPP job attributes for a document on `printer`, as name and value for
// cupsAddOption: media, copies, sides, page-ranges, print-color-mode,
// orientation-requested, then the further attributes as given. `monochrome`: the
// document was laid out without colour.
std::vector<std::pair<std::string, std::string>> ipp_job_attributes(const Printer& printer,
                                                                    const PW_JOB_OPTIONS& options, bool monochrome);

}  // namespace pw::print
