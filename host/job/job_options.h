// Job options in the convention of `lp` and IPP (paper, copies, sides, page
// ranges, colour mode, further job attributes, title), shared by every front:
// each parses its own input (command-line options, a CUPS filter's option
// string) with the parsers here into one JobOptions (JobSettings::job), and
// plan_job (job_plan.h) carries them to the printer the same way for all.
#pragma once

#include <string>
#include <utility>
#include <vector>


namespace lucentra {

// An inclusive range of the job's pages, counted from 1; `last` 0 means "to the end".
struct PageRange {
    int first = 1;
    int last = 0;
};

struct JobOptions {
    std::string media;            // a PWG media name or a short name (A4, Letter...); "" the printer's
    int copies = 1;
    std::string sides;            // one-sided, two-sided-long-edge, two-sided-short-edge; "" the printer's
    std::vector<PageRange> pages;  // ascending, not overlapping; empty: every page
    std::string color_mode;       // auto, color, monochrome; "" the printer's
    int orientation = 0;          // IPP orientation-requested (3 to 6); 0 not sent
    std::vector<std::pair<std::string, std::string>> attributes;  // further IPP job attributes, as given
    std::string title;            // the document's name; "" keeps the destination's ("VL Lucentra LT")
};

// Parsers of one option's text. Each returns "" and fills `out`, or the reason
// the text is refused (one line, without the option's name).
std::string parse_sides(const std::string& text, std::string* out);
std::string parse_color_mode(const std::string& text, std::string* out);
// "1-3,7", "5-": ranges sorted and merged.
std::string parse_page_ranges(const std::string& text, std::vector<PageRange>* out);
// NAME=VALUE, NAME an IPP attribute name (lower case letters, digits, '-').
std::string parse_job_attribute(const std::string& text, std::pair<std::string, std::string>* out);

// The ranges as IPP writes them ("2-3,7"), an open end closed at `pages`.
std::string page_ranges_text(const std::vector<PageRange>& ranges, int pages);
// Whether page `page` (from 1) is among the ranges; every page is when there are none.
bool page_selected(const std::vector<PageRange>& ranges, int page);

// The printer a job goes to when the user named none: LPDEST, then PRINTER, as
// `lp` reads them (PRINTER=lp, a relic of old systems, is ignored as CUPS does);
// "" when neither names one.
std::string printer_from_environment();

}  // namespace lucentra
