// The most detail worth asking a page for. The destination holds each region's
// bitmap whole while it draws the page, so a resolution beyond what the paper
// can show costs memory and time for nothing: --scale 1200 with --res 2400 asks
// a one-inch scan for a 28,800-dpi bitmap, gigabytes for a page the printer
// shows at 600 dpi on eight inches of paper.
#pragma once

#include "job/page_fit.h"

namespace lucentra {

// How many times the printable area's pixels a page may be asked for: a page
// may spill over the paper's margins without losing detail.
constexpr double kAreaAllowance = 2;

// The largest bitmap resolution (property 3012, dots per inch) for a page of
// `width_inches` x `height_inches` printed at `page_scale` on a printer that
// offers `area`: no more than the printer's resolution, and no more pixels than
// twice what its printable area holds at that resolution, so a page enlarged
// far beyond the paper is asked for less detail per inch. 0 when `area` is
// unknown.
double bitmap_resolution_cap(double width_inches, double height_inches, double page_scale, const PrintableArea& area);

}  // namespace lucentra
