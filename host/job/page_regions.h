// The regions of one page as the job hands them to a destination, and the
// stores that produce their data once the destination has said in which form it
// wants it.
//
// A plain scanned page is one page region (class 3004) over the whole scan. A
// layout page is its typed regions, each with its polygon, order key,
// orientation, number, subtype and colour. The destination lays a page out over
// the union of its regions; so that every region prints where it lies on the
// scanned page (and the pages of a document share one frame), a layout page
// also gets a page frame: an empty outline region (class 3108, subtype 4, which
// the stacking order leaves in place) over the whole scan. It is left out when
// the layout asks for the destination's own framing, and when the page's only
// printable regions are page regions (a page region prints only when it is
// alone). A page with nothing printable gets the frame in any case, and prints
// blank.
//
// Placed by the host (job/placement.h): every region states the scan's
// resolution divided by the page's scale, the frame is the printable area with
// the page where the placement puts it, and what lies outside the frame is not
// handed over (a plain page's region and window are cut to it; a layout's
// regions are clipped to it, drawings that cross its edge excepted). A plain
// page becomes a photograph region (class 3104, or 3102 in colour), since a page
// region prints only alone. A turned page comes turned in `page.image`.
//
// Ownership: PageRegions owns its regions and the stores it made; both must
// outlive the destination's use of them (until the page was sunk).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/job_settings.h"
#include "job/placement.h"
#include "job/scan_region.h"
#include "kel/holders.h"
#include "layout/layout.h"
#include "store/resampler.h"

namespace lucentra {

class HeldPageImage;

class PageRegions {
public:
    // `placement`: null for the destination's own placement.
    explicit PageRegions(const JobPage& page, const Placement* placement = nullptr);

    size_t size() const { return regions_.size(); }
    ScanRegion* region(size_t i) const { return regions_[i].region.get(); }
    // How messages name the region ("region 3 (\"title\")", "the page frame").
    const std::string& label(size_t i) const { return regions_[i].label; }
    const PageInfo& info() const { return info_; }

    // The store for region `i`, producing the form `output` (the holder the
    // destination handed out) describes: an ImageStore for a bitmap, an
    // OutlineStore for outlines. Null, with the reason in *problem, when the
    // holder is not one this region can fill. `stop` may be null.
    ESTORE* make_store(size_t i, EHOLDER* output, const std::atomic<bool>* stop, std::string* problem);

    // The index of the region made from `layout_region` (a region of this page's
    // layout), or size() when there is none.
    size_t index_of(const LayoutRegion& layout_region) const;

    // The reason the first failing store gave, or "".
    std::string store_error() const;

    // Starts decoding a scan that many regions share, so that it is decoded
    // while the destination takes the regions in.
    void decode_ahead();

private:
    struct Entry {
        std::unique_ptr<ScanRegion> region;
        std::string label;
        const LayoutRegion* layout = nullptr;  // null: a whole page or the frame
        bool frame = false;
        std::vector<EPOINT> polygon;  // as handed over: a layout region's (clipped), the frame's
        std::unique_ptr<ESTORE> store;
    };

    void place_scan(const Placement& placement);

    JobPage page_;
    std::shared_ptr<HeldPageImage> held_;  // page_.image when its scan is held for many regions
    PageInfo info_;
    std::optional<SourceWindow> crop_;  // a placed plain page: the part of the scan handed over
    std::vector<Entry> regions_;
};

}  // namespace lucentra
