// What a print server's job asks of pagewright-filter: the job options CUPS hands
// a filter (argv[5], "name=value" pairs as cupsParseOptions reads them), taken the
// way the server's own image filters take them and turned into the job settings
// `lucentra print` uses, plus what belongs to the queue rather than to the
// destination (paper, colour, page selection).
//
// Options understood:
//   media                  paper by name or PWG name ("A4", "iso_a4_210x297mm")
//   fit-to-page            true: the page fitted to the printable area
//   print-scaling          auto, auto-fit, fit, fill, none
//   scaling=N              the page fitted, then N % of that (1 to 800)
//   natural-scaling=N      N % of the scan's own size (1 to 800)
//   ppi=N                  the scan taken as N pixels an inch (its printed size)
//   page-ranges            "1-3,7": pages of the whole job
//   orientation-requested  3 portrait, 4 landscape, 5 reverse landscape, 6 reverse portrait
//   print-color-mode       color, monochrome (or process-monochrome), auto
//   brightness=N           percent, 100 unchanged (cups-filters' scale)
// Anything else is left alone: the server passes every job attribute.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "decode/image.h"
#include "job/job_settings.h"

namespace lucentra::cups {

class FilterOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How big a page prints, before it is known against the first page.
enum class PageSize { Default, Actual, Fit, Auto, Fill, PagePercent, NaturalPercent, Ppi };

struct FilterOptions {
    JobSettings settings;  // brightness; scale is set by resolve_page_size()
    PageSize size = PageSize::Default;
    double size_value = 0;                         // percent, or pixels an inch for Ppi
    std::string media;                             // "" the queue's default paper
    std::optional<bool> colour;                    // empty: the queue's default
    std::vector<std::pair<int, int>> page_ranges;  // 1-based, inclusive; empty: every page
    int orientation = 0;                           // orientation-requested, 0 when not given
    std::vector<std::string> notes;                // what prints otherwise than asked, one line each
};

// Throws FilterOptionError naming the option for a value that cannot be
// understood: a job whose options are damaged is refused rather than printed
// some other way.
FilterOptions read_filter_options(const std::vector<std::pair<std::string, std::string>>& options);

// "1-3,7,9-" as pairs; throws FilterOptionError. An open end runs to the last page.
std::vector<std::pair<int, int>> parse_page_ranges(const std::string& text);
bool page_selected(const std::vector<std::pair<int, int>>& ranges, int page);

// Sets settings.scale from the size asked for, the first page and the printable
// area in inches: the document's scale is fixed by its first page.
void resolve_page_size(FilterOptions& options, const PageInfo& first, double printable_width_in,
                       double printable_height_in);

}  // namespace lucentra::cups
