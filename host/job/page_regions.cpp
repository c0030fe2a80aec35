#include "job/page_regions.h"

#include "decode/held_page.h"

#include <algorithm>

#include "layout/region_classes.h"
#include "outline/outline_store.h"
#include "store/image_store.h"

namespace lucentra {
namespace {

// Below every order key a layout may give (layouts keep theirs within
// +-1e9, so the destination's key differences stay within 32 bits).
constexpr int kFrameOrderKey = -1000000001;

// The region's bounding rectangle in scan pixels: left, top, right, bottom.
struct Bounds {
    float left, top, right, bottom;
};

Bounds bounds_of(const std::vector<EPOINT>& polygon) {
    Bounds b{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
    for (const EPOINT& p : polygon) {
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

std::vector<EPOINT> page_corners(const PageInfo& info) {
    const float w = (float)info.width, h = (float)info.height;
    return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

std::vector<EPOINT> rectangle(double x0, double y0, double x1, double y1) {
    return {{(float)x0, (float)y0}, {(float)x1, (float)y0}, {(float)x1, (float)y1}, {(float)x0, (float)y1}};
}

std::vector<EPOINT> rectangle(const SourceWindow& w) { return rectangle(w.x0, w.y0, w.x1, w.y1); }

// Regions are handed over moved by this, so that the frame's corner is at the
// origin: the destination's canvas then starts at the same corner on every
// page of the document (it keeps the union of all pages' boxes).
EPOINT offset_of(const Placement& p, const PageInfo& info) {
    return EPOINT{(float)(p.left * info.xres / p.scale), (float)(p.top * info.yres / p.scale)};
}

std::vector<EPOINT> moved(std::vector<EPOINT> polygon, EPOINT by) {
    for (EPOINT& q : polygon) q.x += by.x, q.y += by.y;
    return polygon;
}

// The printable area in the page's pixels, when the page prints at `scale`
// with its corner at (`left`, `top`) inches from the area's.
SourceWindow frame_of(const Placement& p, const PageInfo& info) {
    const double px = info.xres / p.scale, py = info.yres / p.scale;  // scan pixels per printed inch
    const double x0 = -p.left * px, y0 = -p.top * py;
    return SourceWindow{x0, y0, x0 + p.sheet.width * px, y0 + p.sheet.height * py};
}

// `polygon` clipped to the window (Sutherland-Hodgman, one edge at a time).
std::vector<EPOINT> clip_polygon(std::vector<EPOINT> polygon, const SourceWindow& w) {
    auto clip = [&](auto inside, auto cross) {
        std::vector<EPOINT> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const EPOINT& a = polygon[i];
            const EPOINT& b = polygon[(i + 1) % polygon.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) out.push_back(cross(a, b));
        }
        polygon = std::move(out);
    };
    auto at_x = [](double x) {
        return [x](const EPOINT& a, const EPOINT& b) {
            float t = (float)((x - a.x) / (b.x - a.x));
            return EPOINT{(float)x, a.y + t * (b.y - a.y)};
        };
    };
    auto at_y = [](double y) {
        return [y](const EPOINT& a, const EPOINT& b) {
            float t = (float)((y - a.y) / (b.y - a.y));
            return EPOINT{a.x + t * (b.x - a.x), (float)y};
        };
    };
    clip([&](const EPOINT& p) { return p.x >= w.x0; }, at_x(w.x0));
    clip([&](const EPOINT& p) { return p.x <= w.x1; }, at_x(w.x1));
    clip([&](const EPOINT& p) { return p.y >= w.y0; }, at_y(w.y0));
    clip([&](const EPOINT& p) { return p.y <= w.y1; }, at_y(w.y1));
    return polygon.size() >= 3 ? polygon : std::vector<EPOINT>{};
}

}  // namespace

void PageRegions::decode_ahead() {
    if (held_) held_->decode_ahead();
}

PageRegions::PageRegions(const JobPage& page, const Placement* placement) : page_(page) {
    if (!page.layout) {
        info_ = page.image->page(page.page);
        if (placement) {
            place_scan(*placement);
            return;
        }
        Entry e;
        e.region = ScanRegion::whole_page(info_, 1);
        e.label = "the page";
        regions_.push_back(std::move(e));
        return;
    }
    const LayoutPage& layout = *page.layout;
    info_ = layout.info;
    // Regions of one scan read it each from its top: the scan is decoded once
    // and its rows held for all of them.
    if (layout.regions.size() > 1 && page_.image) {
        held_ = std::make_shared<HeldPageImage>(page_.image, page_.page);
        page_.image = held_;
    }
    const double scale = placement ? placement->scale : 1;
    const std::optional<SourceWindow> sheet_frame =
        placement ? std::optional<SourceWindow>(frame_of(*placement, info_)) : std::nullopt;
    int page_regions = 0, other_regions = 0;  // printable ones
    for (const LayoutRegion& r : layout.regions) {
        const bool colour = r.colour.value_or(info_.has_colour);
        std::vector<EPOINT> polygon = r.polygon;
        // What lies outside the printable area is cut off; a drawing is kept
        // whole (its figures are laid out over its own bounds).
        if (sheet_frame && placement->cropped() && r.class_id != CID_OUTLINES) {
            polygon = clip_polygon(std::move(polygon), *sheet_frame);
            if (polygon.empty()) continue;
        }
        Entry e;
        const std::vector<EPOINT> placed = placement ? moved(polygon, offset_of(*placement, info_)) : polygon;
        e.region = std::make_unique<ScanRegion>(r.class_id, info_.xres / scale, info_.yres / scale, placed, colour,
                                                r.order_key, r.orientation, r.number);
        e.polygon = std::move(polygon);
        e.region->subtype = r.subtype;
        e.label = r.label;
        e.layout = &r;
        regions_.push_back(std::move(e));
        if (r.class_id == CID_PAGE_REGION)
            ++page_regions;
        else if (r.class_id != CID_REFUSED_3010 && r.class_id != CID_REFUSED_3111)
            ++other_regions;
    }
    // A page region alone prints itself and must stay alone; a page with nothing
    // printable still needs a frame to be laid out, as a blank page.
    const bool frame = other_regions == 0 ? page_regions == 0 : layout.whole_page_frame;
    if (frame) {
        Entry e;
        // Ordered before every region and numbered 0: it draws nothing, and the
        // destination takes it first.
        // Placed, the frame is the printable area around the page.
        std::vector<EPOINT> corners =
            sheet_frame ? moved(rectangle(*sheet_frame), offset_of(*placement, info_)) : page_corners(info_);
        e.region = std::make_unique<ScanRegion>(CID_OUTLINES, info_.xres / scale, info_.yres / scale, corners, false,
                                                kFrameOrderKey, 0, 0);
        e.polygon = std::move(corners);
        e.region->subtype = 4;
        e.label = "the page frame";
        e.frame = true;
        regions_.insert(regions_.begin(), std::move(e));
    }
}

void PageRegions::place_scan(const Placement& placement) {
    const SourceWindow frame = frame_of(placement, info_);
    const EPOINT offset = offset_of(placement, info_);
    const double xres = info_.xres / placement.scale, yres = info_.yres / placement.scale;
    Entry f;
    f.polygon = moved(rectangle(frame), offset);
    f.region = std::make_unique<ScanRegion>(CID_OUTLINES, xres, yres, f.polygon, false, kFrameOrderKey, 0, 0);
    f.region->subtype = 4;
    f.label = "the page frame";
    f.frame = true;
    regions_.push_back(std::move(f));
    SourceWindow crop{std::max(0.0, frame.x0), std::max(0.0, frame.y0), std::min((double)info_.width, frame.x1),
                      std::min((double)info_.height, frame.y1)};
    if (crop.x1 - crop.x0 < 0.5 || crop.y1 - crop.y0 < 0.5) return;  // nothing of the page on the paper
    crop_ = crop;
    Entry e;
    e.region = std::make_unique<ScanRegion>(info_.has_colour ? CID_COLOUR_3102 : CID_GRAY_PHOTO, xres, yres,
                                            moved(rectangle(crop), offset), info_.has_colour, 0, 0, 1);
    e.label = "the page";
    regions_.push_back(std::move(e));
}

ESTORE* PageRegions::make_store(size_t i, EHOLDER* output, const std::atomic<bool>* stop, std::string* problem) {
    Entry& e = regions_[i];
    auto* bitmap = dynamic_cast<EBITMAP*>(output);
    auto* beziers = dynamic_cast<EBEZIERS*>(output);
    if (beziers) {
        OutlineSource source;
        std::vector<EPOINT> polygon = e.layout ? e.layout->polygon : page_corners(info_);
        if (e.frame) polygon = e.polygon;
        Bounds b = bounds_of(polygon);
        source.left = b.left, source.top = b.top, source.right = b.right, source.bottom = b.bottom;
        source.stop = stop;
        if (e.layout) {
            if (e.layout->drawing.kind == RegionDrawing::Kind::None) {
                *problem = e.label + ": the destination asked for outlines of a " +
                           region_class_name(e.layout->class_id) + " region, which has no drawing";
                return nullptr;
            }
            source.colour = e.layout->fill;
            source.trace = e.layout->drawing.kind == RegionDrawing::Kind::Trace;
            source.figures = e.layout->drawing.figures;
            source.lost_figures = e.layout->drawing.lost_figures;
            source.image = page_.image;
            source.page = page_.page;
            source.polygon = polygon;
        } else if (!e.frame) {
            *problem = "the destination asked for outlines of a scanned page";
            return nullptr;
        }
        e.store = std::make_unique<OutlineStore>(std::move(source));
        return e.store.get();
    }
    if (!bitmap) {
        *problem = e.label + ": the destination asked for data of a kind lucentra cannot produce";
        return nullptr;
    }
    if (e.frame) {
        *problem = "the destination asked for pixels of the page frame";
        return nullptr;
    }
    StoreSource source;
    source.image = page_.image;
    source.page = page_.page;
    source.window = crop_.value_or(SourceWindow{0, 0, (double)info_.width, (double)info_.height});
    source.stop = stop;
    if (e.layout) {
        Bounds b = bounds_of(e.polygon);
        source.window = SourceWindow{b.left, b.top, b.right, b.bottom};
        source.line_art = e.layout->class_id == CID_LINE_ART;
        auto mask = std::make_shared<PolygonMask>(e.polygon);
        if (!mask->is_rectangle()) source.mask = std::move(mask);
    }
    e.store = std::make_unique<ImageStore>(std::move(source), StoreForm::of(*bitmap));
    return e.store.get();
}

size_t PageRegions::index_of(const LayoutRegion& layout_region) const {
    for (size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].layout == &layout_region) return i;
    return regions_.size();
}

std::string PageRegions::store_error() const {
    for (const Entry& e : regions_) {
        if (auto* s = dynamic_cast<ImageStore*>(e.store.get()); s && !s->error().empty()) return s->error();
        if (auto* s = dynamic_cast<OutlineStore*>(e.store.get()); s && !s->error().empty()) return s->error();
    }
    return "";
}

}  // namespace lucentra
