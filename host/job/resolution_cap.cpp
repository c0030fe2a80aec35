#include "job/resolution_cap.h"

#include <cmath>

namespace lucentra {

double bitmap_resolution_cap(double width_inches, double height_inches, double page_scale, const PrintableArea& area) {
    if (area.resolution <= 0 || area.width <= 0 || area.height <= 0) return 0;
    double cap = area.resolution;
    if (!(width_inches > 0) || !(height_inches > 0) || !(page_scale > 0)) return cap;
    // Pixels of the page on paper at the printer's resolution, against the area's.
    // A page a little larger than the area (a full-page scan beside the
    // margins) keeps the printer's resolution: twice the area is allowed.
    const double on_paper = width_inches * page_scale * cap * height_inches * page_scale * cap;
    const double printable = kAreaAllowance * (double)area.width * (double)area.height;
    if (on_paper > printable) cap *= std::sqrt(printable / on_paper);
    return cap;
}

}  // namespace lucentra
