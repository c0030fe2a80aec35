/*
 * Places a scanned page on a printer's printable area: picks a scale for the scale mode, decides
 * whether to turn the page a quarter, and centres it when asked. place_page uses scale_for and
 * visible_share twice under auto orientation, once upright and once turned, then keeps the better
 * choice. printable_sheet reads the area from a printer DC, and destination_places tells when the
 * result matches the destination's own corner placement at actual size.
 */
#include "job/placement.h"

#include <algorithm>
#include <cmath>

#include "pw/gdi.h"

namespace lucentra {
namespace {

// Tolerance of comparisons in inches and in scale: a page within a thousandth
// of an inch of the area fits it.
constexpr double kSlack = 1e-3;

// Example: an 8.5 x 11 page on an 8 x 10.5 sheet gives fit = min(0.941, 0.955) = 0.941, and Auto
// takes it because the page does not fit. A non-finite or too small result becomes kMinPageScale;
// a large one is capped at kMaxPageScale.
double scale_for(double w, double h, const SheetArea& sheet, ScaleMode mode, float percent) {
    double s = 1;
    const double fit = std::min(sheet.width / w, sheet.height / h);
    switch (mode) {
    case ScaleMode::Actual: s = 1; break;
    case ScaleMode::Percent: s = percent / 100.0; break;
    case ScaleMode::Fit: s = fit; break;
    case ScaleMode::Fill: s = std::max(sheet.width / w, sheet.height / h); break;
    case ScaleMode::Auto: s = (w <= sheet.width + kSlack && h <= sheet.height + kSlack) ? 1 : fit; break;
    }
    if (!std::isfinite(s) || s < kMinPageScale) return kMinPageScale;
    return std::min(s, kMaxPageScale);
}

// The share of the printed page that lies within the area (1: nothing cropped).
double visible_share(double w, double h, double s, const SheetArea& sheet) {
    // Example: an 11 x 8.5 page at scale 1 on an 8 x 10.5 sheet gives 8/11 x 1 = 0.727.
    const double pw = w * s, ph = h * s;
    return std::min(1.0, sheet.width / pw) * std::min(1.0, sheet.height / ph);
}

}  // namespace

// kSlack keeps rounding in the centring arithmetic from counting as a crop.
bool Placement::cropped() const {
    return left < -kSlack || top < -kSlack || left + width > sheet.width + kSlack ||
           top + height > sheet.height + kSlack;
}

std::optional<SheetArea> printable_sheet(const std::string& printer) {
    if (printer.empty()) return std::nullopt;
    HDC dc = CreateDCA("WINSPOOL", printer.c_str(), nullptr, nullptr);
    if (!dc) return std::nullopt;
    // Pixels over dots per inch give inches, so 4800 px at 600 dpi is 8 inches.
    const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    const int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    if (w <= 0 || h <= 0 || dx <= 0 || dy <= 0) return std::nullopt;
    return SheetArea{(double)w / dx, (double)h / dy};
}

Placement place_page(double width, double height, const SheetArea& sheet, ScaleMode mode, float percent,
                     PagePosition position, PageOrientation orientation) {
    Placement p;
    p.sheet = sheet;
    bool turn = orientation == PageOrientation::Landscape;
    // A turn is weighed only when the page's long side runs across the sheet's; a square page
    // never turns.
    if (orientation == PageOrientation::Auto && (width > height) != (sheet.width > sheet.height) &&
        width != height) {
        const double upright = scale_for(width, height, sheet, mode, percent);
        const double turned = scale_for(height, width, sheet, mode, percent);
        const double seen_upright = visible_share(width, height, upright, sheet);
        const double seen_turned = visible_share(height, width, turned, sheet);
        if (mode == ScaleMode::Fill)
            turn = seen_turned > seen_upright + kSlack;  // loses less to cropping
        else
            turn = turned > upright * (1 + kSlack) ||                       // prints larger
                   (seen_upright < 1 - kSlack && seen_turned >= 1 - kSlack);  // no longer cropped
    }
    p.turned = turn;
    const double w = turn ? height : width, h = turn ? width : height;
    p.scale = scale_for(w, h, sheet, mode, percent);
    p.width = w * p.scale;
    p.height = h * p.scale;
    // Other positions leave left and top at 0. A centred page larger than the sheet gets negative
    // offsets, so it is cropped evenly on both sides.
    if (position == PagePosition::Center) {
        p.left = (sheet.width - w * p.scale) / 2;
        p.top = (sheet.height - h * p.scale) / 2;
    }
    return p;
}

PagePosition effective_position(const JobSettings& settings) {
    if (settings.position) return *settings.position;
    return settings.scale.value_or(ScaleMode::Auto) == ScaleMode::Actual ? PagePosition::TopLeft
                                                                         : PagePosition::Center;
}

bool destination_places(const Placement& placement) {
    // These are exact comparisons, so any scale other than exactly 1 needs host placement.
    return !placement.turned && placement.scale == 1 && placement.left == 0 && placement.top == 0;
}

}  // namespace lucentra
