// Where a page goes on the paper: the host's side of page placement.
//
// The destination prints a page at one scale per document, laid out from the
// corner of its canvas (the union of the page's regions) at the printable
// area's top-left corner. What users expect of a printing command is more: a
// page that does not fit is shrunk to fit (each page on its own), a page is
// centred, a fill mode covers the paper and crops evenly, and a landscape page
// is turned when that prints it larger. All of it is done through what the
// host hands the destination, with the destination at actual size:
//
//   - the scale, by the resolution the regions state: a page meant to print at
//     scale s states its scan's resolution divided by s, so its size in inches,
//     which the destination prints at actual size, is its printed size;
//   - the position, by a page frame (an empty outline region) as large as the
//     printable area: the canvas is then the printable area, and the page lies
//     in it where the frame says;
//   - cropping, by handing over only the part of the page that lies within the
//     frame (its region and its store's window);
//   - turning, by delivering the page turned (decode/turned_image.h).
//
// Units: inches on paper unless stated.
#pragma once

#include <optional>
#include <string>

#include "job/job_settings.h"

namespace lucentra {

// A printer's printable area, in inches, as a DC of the printer reports it
// (HORZRES / LOGPIXELSX by VERTRES / LOGPIXELSY).
struct SheetArea {
    double width = 0;
    double height = 0;
};

// Asks a DC of the named printer. Nothing when there is no such printer or it
// cannot be asked.
std::optional<SheetArea> printable_sheet(const std::string& printer);

// The limits the destination puts on its page scale; the host keeps to them.
constexpr double kMinPageScale = 0.12;
constexpr double kMaxPageScale = 12.0;

struct Placement {
    bool turned = false;  // the page is turned a quarter counter-clockwise (its top to the left)
    double scale = 1;     // printed inches per scanned inch
    // The (turned) page's top-left corner from the printable area's, in printed
    // inches; negative when the page is cropped on that side.
    double left = 0;
    double top = 0;
    double width = 0;   // printed size of the (turned) page
    double height = 0;
    SheetArea sheet;
    // Whether part of the page lies outside the printable area.
    bool cropped() const;
};

// Places a page of `width` x `height` scanned inches (as scanned, upright) on
// `sheet`. Orientation auto turns a page whose long side runs across the
// printable area when turned it prints larger (fit), is no longer cropped
// (actual size, a percentage), or loses less to cropping (fill).
Placement place_page(double width, double height, const SheetArea& sheet, ScaleMode mode, float percent,
                     PagePosition position, PageOrientation orientation);

// The position a job uses: the one asked for, else centred except at actual size.
PagePosition effective_position(const JobSettings& settings);

// Whether the destination's own placement (the page region alone at its corner,
// actual size) gives exactly what `placement` asks for, so the host need not
// place the page: the page is not turned, prints at actual size and sits at
// the top-left corner.
bool destination_places(const Placement& placement);

}  // namespace lucentra
