/*
 * Names the printer kinds and turns one job's paper, margins, orientation and resolution into
 * device-pixel geometry, so that the device caps and the page rasters agree; default_settings
 * starts a job from its printer's values.
 */
#include "print/printer.h"

#include <algorithm>

#include "pw/spool.h"

namespace pw::print {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::pdf: return "pdf";
        case Kind::png: return "png";
        case Kind::fax: return "fax";
        case Kind::pwg: return "pwg";
        case Kind::ipp: return "ipp";
    }
    // Reached only for a value outside the enum, such as one cast from an integer.
    return "?";
}

// Landscape turns the page a quarter counter-clockwise, as the original's drivers
// do: the portrait left margin becomes the landscape bottom one.
namespace {

// The fax line: 1728 pixels at 204 dpi, 215 mm.
constexpr int kFaxLineHmm = 1728 * 2540 / 204;

}  // namespace

// The fax line replaces the width only for portrait A4 or Letter: kFaxLineHmm is 1728 * 2540 / 204
// = 21515 in integer arithmetic, so a portrait A4 fax is 21515 hmm wide instead of 21000, while a
// landscape fax keeps the paper's height as its width.
int JobSettings::sheet_width_hmm() const {
    if (fax_line && !landscape && (paper.dmpaper == DMPAPER_A4 || paper.dmpaper == DMPAPER_LETTER))
        return kFaxLineHmm;
    return landscape ? paper.height : paper.width;
}

int JobSettings::physical_width() const { return hmm_to_pixels(sheet_width_hmm(), resolution.x); }
// The fax line never changes the height: 196 or 98 dpi rows run the paper's full length.
int JobSettings::physical_height() const {
    return hmm_to_pixels(landscape ? paper.width : paper.height, resolution.y);
}
int JobSettings::offset_x() const {
    return hmm_to_pixels(landscape ? margins.top : margins.left, resolution.x);
}
int JobSettings::offset_y() const {
    return hmm_to_pixels(landscape ? margins.right : margins.top, resolution.y);
}
int JobSettings::printable_width() const {
    int far = hmm_to_pixels(landscape ? margins.bottom : margins.right, resolution.x);
    // max(1, ...) keeps the printable width positive even when the margins meet or pass the
    // sheet's width.
    return std::max(1, physical_width() - offset_x() - far);
}
int JobSettings::printable_height() const {
    int far = hmm_to_pixels(landscape ? margins.left : margins.bottom, resolution.y);
    return std::max(1, physical_height() - offset_y() - far);
}

JobSettings default_settings(const Printer& printer) {
    JobSettings s;
    s.resolution = printer.resolution;
    s.paper = printer.paper;
    s.colour = printer.colour;
    s.margins = printer.margins;
    // Only a fax printer gets the fax line; every other kind prints at the paper's own width.
    s.fax_line = printer.kind == Kind::fax;
    return s;
}

}  // namespace pw::print
