// What a print job is asked to do: which pages, and the destination's settings
// as the command line gives them. Unset optionals leave the destination's (or
// the engine variables') own defaults in place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/image.h"
#include "job/job_options.h"

namespace lucentra {

struct LayoutPage;

// One page to print: page `page` of `image`; with `layout`, the regions that
// layout page describes instead of the whole scanned page.
struct JobPage {
    std::shared_ptr<const ImageFile> image;
    int page = 0;
    std::string label;  // for progress lines, e.g. "scan.tif page 2"
    std::shared_ptr<const LayoutPage> layout;
};

// The first three are the destination's own modes (property 3015). Auto and
// Fill, and centring, are the host's placement (job/placement.h): actual size
// when the page fits the printable area, else fit; fill covers the area.
enum class ScaleMode { Actual = 1, Fit = 2, Percent = 3, Auto = 4, Fill = 5 };
enum class PagePosition { Center, TopLeft };
enum class PageOrientation { Auto, Portrait, Landscape };

struct JobSettings {
    // Property 3201. Empty: no printer is named and DocSetup shows the Print
    // dialog (through the dialog provider the command chose).
    std::string printer;
    bool print_setup = false;                // property 3200 before the document
    std::optional<ScaleMode> scale;          // property 3015
    float scale_percent = 100;               // with ScaleMode::Percent
    // Unset: centred, except at actual size, which keeps the destination's own
    // placement (top-left, overflow cut at the right and bottom).
    std::optional<PagePosition> position;
    PageOrientation orientation = PageOrientation::Auto;
    // Property 3012. Unset: each page is asked for at its own resolution (the
    // larger of its two axes), so a scan prints at the detail it was made with,
    // but at no more than the named printer's resolution.
    std::optional<double> resolution;
    bool default_resolution = false;         // property 1075
    bool deep = true;                        // property 3017: 8-bit gray and 24-bit colour
    std::optional<int> brightness;           // property 1091
    std::optional<int> contrast;             // property 1092
    bool clip = false;                       // property 1093
    std::vector<std::pair<std::string, std::string>> variables;  // engine variables, name and value
    JobOptions job;            // paper, copies, sides, pages... for the printer (job_plan.h)
    // A file printer without an output file names its new file after this
    // (the first input's name, "scan" for a scanned or piped page).
    std::string output_name;
};

// Parsers of the size and placement settings, shared by every front that takes
// them (the command line, a print server's job options). Each returns "" and
// sets its field of `settings`, or the reason the text is refused (one line,
// without the option's name).
//
// "auto" (also ""), "fit", "fill", "actual", or a percentage from 12 to 1200
// ("50", "50%").
std::string parse_scale(const std::string& text, JobSettings& settings);
// "center" ("centre"), "top-left".
std::string parse_position(const std::string& text, JobSettings& settings);
// "auto" (also ""), "portrait", "landscape".
std::string parse_orientation(const std::string& text, JobSettings& settings);

}  // namespace lucentra
