// What a print server's job asks of pagewright-filter: the job options CUPS hands
// a filter (argv[5], "name=value" pairs as cupsParseOptions reads them), turned
// into the job settings `lucentra print` uses, through the same parsers: size,
// orientation and colour mode are `lucentra print`'s own --scale, --orientation
// and --color-mode under the server's names; page ranges and copies are planned
// for the printer as `lucentra print` plans them (job/job_plan.h).
//
// Options understood:
//   media                  paper by name or PWG name ("A4", "iso_a4_210x297mm"), looked up in the queue's PPD
//   fit-to-page            true: --scale fit
//   print-scaling          auto, auto-fit: --scale auto; fit; fill; none: --scale actual
//   scaling=N              the page fitted, then N % of that (1 to 800)
//   natural-scaling=N      N % of the scan's own size (1 to 800)
//   ppi=N                  the scan taken as N pixels an inch (its printed size)
//   page-ranges            "1-3,7": pages of the whole job (--pages)
//   orientation-requested  3 portrait, 4 landscape (--orientation); 5 and 6 print as 4 and 3
//   landscape              true: as orientation-requested=4
//   print-color-mode       color, monochrome (also process-monochrome, bi-level), auto (--color-mode)
//   brightness=N           percent, 100 unchanged (cups-filters' scale)
// Without a size option a page prints as `lucentra print` prints it: actual size
// when it fits the printable area, else fitted. Anything else is left alone:
// the server passes every job attribute.
#pragma once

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

// Sizes of cups-filters' image filters that `lucentra print` has no word for;
// they become a percentage once the first page is known.
enum class PageSize { Settled, PagePercent, NaturalPercent, Ppi };

struct FilterOptions {
    JobSettings settings;  // scale, orientation, brightness; job: colour mode and page ranges
    PageSize size = PageSize::Settled;
    double size_value = 0;           // percent, or pixels an inch for Ppi
    std::string media;               // "" the queue's default paper
    std::vector<std::string> notes;  // what prints otherwise than asked, one line each
};

// Throws FilterOptionError naming the option for a value that cannot be
// understood: a job whose options are damaged is refused rather than printed
// some other way.
FilterOptions read_filter_options(const std::vector<std::pair<std::string, std::string>>& options);

// Sets settings.scale for the sizes that need the first page (and its
// printable area in inches): the document's scale is fixed by its first page.
void resolve_page_size(FilterOptions& options, const PageInfo& first, double printable_width_in,
                       double printable_height_in);

}  // namespace lucentra::cups
