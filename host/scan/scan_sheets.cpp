/*
 * Sets a scanner up for a copy job and hands out its sheets one at a time as job pages. The
 * constructor applies the source, then the mode with its bit depth, then the area and resolution,
 * and last the user's raw settings, so later settings override earlier ones. next() sets the
 * resolution before the first sheet, drains the previous sheet, starts the scanner and wraps the
 * new frame in a ScannedSheet, attaching a line-art or automatic layout when asked. feeder_
 * decides whether more than one sheet is tried.
 */
#include "scan/scan_sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "job/job_error.h"
#include "layout/auto_layout.h"
#include "layout/layout.h"
#include "layout/region_classes.h"
#include "scan/scan_choices.h"

namespace lucentra::scan {
namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // Builds a comma-separated list for error messages; an empty vector gives an empty string.
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string mm(double v) {
    char text[32];
    // Keeps four significant digits: 215.9 stays "215.9", 297 gives "297" and 1234.56 gives
    // "1235".
    snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// The whole sheet as one line-art region, printed through the one-bit path.
std::shared_ptr<const LayoutPage> line_art_page(const std::shared_ptr<ScannedSheet>& sheet) {
    auto page = std::make_shared<LayoutPage>();
    page->image = sheet;
    page->info = sheet->page(0);
    page->label = "sheet";
    page->whole_page_frame = false;
    LayoutRegion region;
    region.class_id = CID_LINE_ART;
    region.label = "the sheet";
    const float w = (float)page->info.width, h = (float)page->info.height;
    // The polygon covers the whole pixel area, with corners in the sheet's own pixels.
    region.polygon = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    region.number = 1;
    region.colour = false;
    page->regions.push_back(region);
    return page;
}

}  // namespace

ScanSheets::ScanSheets(Scanner& scanner, const ScanRequest& request, SheetHooks hooks)
    : scanner_(scanner), request_(request), hooks_(std::move(hooks)) {
    const std::string& device = scanner.name();
    // Source.
    std::vector<std::string> sources = scanner.choices("source");
    if (!request.source.empty()) {
        auto name = name_for(sources, request.source, source_keyword);
        if (!name)
            throw ScanError("the scanner \"" + device + "\" has no " + request.source + " source" +
                            (sources.empty() ? std::string() : " (its sources: " + joined(sources) + ")"));
        scanner.set_text("source", *name);
    }
    // "adf" and "adf-duplex" both start with "adf", so either one marks a feeder. An unrecognized
    // or absent source leaves feeder_ false.
    if (auto current = scanner.text("source")) feeder_ = source_keyword(*current).rfind("adf", 0) == 0;

    // Mode. A scanner without a line-art mode scans line art as 1-bit gray when
    // it can, else as 8-bit gray that the one-bit path cuts at mid-gray.
    line_art_ = request.mode == "lineart";
    auto_layout_ = request.auto_layout;
    std::vector<std::string> modes = scanner.choices("mode");
    if (!modes.empty()) {
        auto name = name_for(modes, request.mode, mode_keyword);
        // A line-art request falls back to the scanner's gray mode when none of its mode names
        // maps to lineart.
        if (!name && line_art_) name = name_for(modes, "gray", mode_keyword);
        if (!name) throw ScanError("the scanner \"" + device + "\" has no " + request.mode + " mode (its modes: " +
                                   joined(modes) + ")");
        scanner.set_text("mode", *name);
        const bool native = mode_keyword(*name) == "lineart";
        std::vector<double> depths;
        if (scanner.settable("depth") && scanner.range("depth", &depths)) {
            // An empty depth list counts as offering every depth.
            auto offers = [&](double d) { return depths.empty() || std::find(depths.begin(), depths.end(), d) != depths.end(); };
            // One bit is used only when line art is scanned through gray, so the scanner itself
            // thresholds; otherwise 8 bits. A depth the scanner does not offer is left as the
            // scanner has it.
            const double depth = line_art_ && !native ? 1 : 8;
            if (offers(depth)) scanner.set_number("depth", depth);
        }
    } else if (request.mode != "color" && request.mode != "gray" && request.mode != "lineart") {
        throw ScanError("unknown scan mode \"" + request.mode + "\"");
    }

    // Area: from the glass's top-left corner.
    auto x_range = scanner.range("br-x"), y_range = scanner.range("br-y");
    if (x_range && y_range && scanner.settable("br-x") && scanner.settable("br-y")) {
        // The area starts at the lowest top-left values the scanner allows, or 0 when it has no
        // such option.
        const double left = scanner.range("tl-x") ? scanner.range("tl-x")->min : 0;
        const double top = scanner.range("tl-y") ? scanner.range("tl-y")->min : 0;
        const double glass_w = x_range->max - left, glass_h = y_range->max - top;
        width_mm_ = request.area ? request.area->first : glass_w;
        height_mm_ = request.area ? request.area->second : glass_h;
        // Half a millimetre of slack: paper sizes are not whole millimetres.
        if (width_mm_ > glass_w + 0.5 || height_mm_ > glass_h + 0.5)
            throw ScanError("the area " + mm(width_mm_) + " x " + mm(height_mm_) + " mm is larger than what the scanner \"" +
                            device + "\" scans (" + mm(glass_w) + " x " + mm(glass_h) + " mm)");
        if (scanner.settable("tl-x")) scanner.set_number("tl-x", left);
        if (scanner.settable("tl-y")) scanner.set_number("tl-y", top);
        // Clamped to the glass so the half-millimetre slack never asks for more than the maximum.
        scanner.set_number("br-x", std::min(left + width_mm_, x_range->max));
        scanner.set_number("br-y", std::min(top + height_mm_, y_range->max));
    } else if (request.area) {
        throw ScanError("the scanner \"" + device + "\" does not let its scan area be chosen");
    }

    if (request.resolution) {
        auto r = scanner.range("resolution");
        if (!r) throw ScanError("the scanner \"" + device + "\" does not let its resolution be chosen");
        if (*request.resolution > r->max + 1e-6 || *request.resolution < r->min - 1e-6)
            throw ScanError("the scanner \"" + device + "\" scans at " + mm(r->min) + " to " + mm(r->max) +
                            " dpi, not " + mm(*request.resolution));
        scanner.set_number("resolution", *request.resolution);
        // Remembered so next() does not replace the user's resolution with the demanded one.
        resolution_by_user_ = true;
    }

    // The user's own options come last and win.
    for (const auto& [name, value] : request.sets) {
        scanner.set_from_user(name, value);
        // A resolution given through --scan-set counts as the user's too.
        if (name == "resolution") resolution_by_user_ = true;
    }
    // Read again because a user setting may have changed the source.
    if (auto current = scanner.text("source")) feeder_ = source_keyword(*current).rfind("adf", 0) == 0;
}

Canvas ScanSheets::planned_canvas() const {
    if (width_mm_ <= 0 || height_mm_ <= 0) return {};
    // Assumes 300 dpi: a 210 mm width gives 2480.3 pixels, rounded up to 2481. Without a known
    // area the canvas is empty.
    return Canvas{(int)std::ceil(width_mm_ / 25.4 * 300 - 1e-6), (int)std::ceil(height_mm_ / 25.4 * 300 - 1e-6)};
}

std::string ScanSheets::activity() const {
    return "scanning " + scanner_.name() + (feeder_ ? " sheet " + std::to_string(sheets_ + 1) : "");
}

double ScanSheets::resolution_for(const PageDemand& demand) const {
    std::vector<double> list;
    auto range = scanner_.range("resolution", &list);
    // A sheet divided by its pixels may hold both text and photos.
    double wanted = auto_layout_ ? std::max(demand.line_resolution, demand.photo_resolution)
                    : line_art_  ? demand.line_resolution
                                 : demand.photo_resolution;
    // The negated test also catches NaN.
    if (!(wanted > 0)) wanted = 300;  // no printer named yet: a copier's usual detail
    // Without a resolution range, the scanner's current resolution is used as it stands.
    if (!range) return scanner_.number("resolution").value_or(wanted);
    return choose_resolution(wanted, *range, list);
}

bool ScanSheets::next(const PageDemand& demand, JobPage& page) {
    // A flatbed gives exactly one sheet, so the second call ends the pages.
    if (!feeder_ && sheets_ == 1) return false;
    try {
        // Set only before the first sheet, and only when the user chose no resolution; later
        // sheets keep it.
        if (sheets_ == 0 && !resolution_by_user_ && scanner_.settable("resolution"))
            scanner_.set_number("resolution", resolution_for(demand));
        if (sheet_) {
            // The next sheet starts once the scanner sent the whole of this one.
            try {
                // Reading the rest of the frame lets the next start() begin a new sheet. A read
                // failure here surfaces as a ScanError.
                sheet_->drain();
            } catch (const DecodeError& e) {
                throw ScanError(e.what());
            }
            sheet_.reset();
        }
        const std::string label = scanner_.name() + (feeder_ ? " sheet " + std::to_string(sheets_ + 1) : "");
        // Read before the scan starts: a scanning device may answer no questions.
        const double resolution = scanner_.number("resolution").value_or(resolution_for(demand));
        SANE_Status s = scanner_.start();
        // No paper after at least one feeder sheet is the normal end; before the first sheet it is
        // an error below.
        if (s == SANE_STATUS_NO_DOCS && feeder_ && sheets_ > 0) return false;
        if (s != SANE_STATUS_GOOD) {
            if (s == SANE_STATUS_NO_DOCS) throw ScanError(label + ": there is no paper in the document feeder");
            throw ScanError(label + ": " + status_words(s));
        }
        // The sheet reads the frame's parameters as it is built, so it is made only after start()
        // succeeded.
        sheet_ = std::make_shared<ScannedSheet>(scanner_, label, resolution, hooks_);
        ++sheets_;
        page = JobPage{};
        page.image = sheet_;
        page.page = 0;
        page.label = label;
        if (auto_layout_) {
            // The regions are known only once the whole sheet is in.
            sheet_->hold_whole();
            page.layout = find_layout(sheet_, 0, label);
        } else if (line_art_) {
            page.layout = line_art_page(sheet_);
        }
        return true;
    } catch (const ScanError& e) {
        throw JobError(e.what());
    } catch (const DecodeError& e) {
        throw JobError(e.what());
    } catch (const LayoutError& e) {
        throw JobError(e.what());
    }
}

}  // namespace lucentra::scan
