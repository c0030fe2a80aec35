// Region intake: the page's printable regions become blocks, and each block is
// told in which form its data is wanted.
#include <charconv>

#include "diagnostics.h"
#include "edstprnt.h"

int EDESTIN_PRINTER::PassRegion(EMATERIAL* material) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!material) return 0;
    if (material->IsA(CID_REFUSED_3010)) return 0;
    if (material->IsA(CID_REFUSED_3111)) return 0;
    if (material->IsA(CID_LINE_ART) || material->IsA(CID_COLOUR_3102) || material->IsA(CID_COLOUR_3103) ||
        material->IsA(CID_PAGE_REGION)) {
        RTFBLK* block = new (std::nothrow) RTFBLK(static_cast<ETYPEDREGION*>(material));
        if (!block) return PW_LOG("edstprnt", KEL_ERR_NO_MEMORY, 9, 1, 2, "No memory to add region to list");
        // The index follows the list while only blocks are added to it, so a
        // page of many regions is looked up in constant time per region. A new
        // page starts it afresh: the old blocks are gone, and their addresses
        // may come back for new ones.
        const bool fresh = blocks.empty();
        const bool indexed = !fresh && indexed_first_ == blocks.first() && indexed_last_ == blocks.last;
        if (fresh) block_index_.clear();
        RTFBLK_IT it(&blocks);
        it.add_to_end(block);
        if (fresh || indexed) {
            index_block(block);
            indexed_first_ = blocks.first();
            indexed_last_ = blocks.last;
        }
        return 0;
    }
    return 0;
}

void EDESTIN_PRINTER::index_block(RTFBLK* block) {
    // emplace keeps an id's first block: the first match wins, as a walk finds it.
    if (block->get_region()) block_index_.emplace(block->get_region()->object_id, block);
}

RTFBLK* EDESTIN_PRINTER::blk_from_id(int region_id) {
    if (blocks.empty()) return nullptr;
    if (indexed_first_ != blocks.first() || indexed_last_ != blocks.last) {
        block_index_.clear();
        RTFBLK_IT it(&blocks);
        it.mark_cycle_pt();
        for (; !it.cycled_list(); it.forward()) index_block(it.data());
        indexed_first_ = blocks.first();
        indexed_last_ = blocks.last;
    }
    auto found = block_index_.find(region_id);
    return found == block_index_.end() ? nullptr : found->second;
}

int EDESTIN_PRINTER::ConnectRegion(int region_id, ESTORE* store) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RTFBLK* block = blk_from_id(region_id);
    if (!block) return PW_LOG("edstprnt", KEL_ERR_NOT_FOUND, 9, 1, 2, "Never heard of the region");
    block->set_seq(store);
    return 0;
}

namespace {

struct BitmapForm {
    float resolution;
    int bits;
    int type;  // -1: leave the type as initialize_ebitmap made it
};

// Depth for a photograph on this printer.
int photo_bits(bool one_bit_photos, bool deep_bitmaps) {
    return one_bit_photos ? 1 : deep_bitmaps ? 8 : 4;
}

}  // namespace

int EDESTIN_PRINTER::WantsData(int region_id, EHOLDER** holder) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RTFBLK* block = blk_from_id(region_id);
    if (!block) return KEL_NO_DATA;

    // Actual size and a percentage give the whole document one scale. Fitting
    // fits every page to its own sheet: a one-inch scan and a Letter scan in one
    // document each fill the printable area.
    if (page_scale == 0 || (scaling_mode == 2 && !page_scaled_)) {
        if (blocks.length() == 1 && block->get_type() == CID_PAGE_REGION) RTFBLK::canvas = RTFBLK::page;
        compute_page_scaling();
    }

    float base = use_default_res ? default_res : bitmap_res;
    float photo = base * page_scale;
    float fine = (base > 150 ? base : 2 * base) * page_scale;
    float line = 300 * page_scale;
    // The number as "%g" writes it, made by to_chars: the C library's "%g" took
    // more than the rest of the entry, and a layout of thousands of regions
    // logs this once a region.
    char resolution[32];
    *std::to_chars(resolution, resolution + sizeof resolution - 1, (double)photo, std::chars_format::general, 6).ptr = 0;
    err.log(KEL_ERR_NO_MEMORY, "edstprnt", __LINE__, 9, 1, 2, 3, "Photo resolution is:%s", resolution);

    block->shift_region();

    ETYPEDREGION* region = block->get_region();
    CLASS_ID cls = region->ClassID();
    if (cls == CID_OUTLINES) {
        EBEZIERS* kept = new (std::nothrow) EBEZIERS;
        if (!kept) return PW_LOG("edstprnt", KEL_ERR_NO_MEMORY, 9, 1, 2, "No memory for output holder");
        // A repeated request replaces the holder; the one it replaces is released.
        block->drop_holder();
        block->set_beziers(kept);
        EBEZIERS* out = new (std::nothrow) EBEZIERS;
        if (!out) return PW_LOG("edstprnt", KEL_ERR_NO_MEMORY, 9, 1, 2, "No memory for output holder");
        *holder = out;
        return KEL_WANT_DATA;
    }
    if (cls == CID_PAGE_REGION && blocks.length() > 1) return KEL_NO_DATA;

    bool colour_printer = printer_settings.is_colour == 1;
    BitmapForm form;
    if (cls == CID_LINE_ART) {
        form = {line, 1, -1};
    } else if (cls == CID_GRAY_PHOTO || (cls == CID_PAGE_REGION && (!region->HasColor() || !colour_printer))) {
        form = {photo, photo_bits(one_bit_photos, deep_bitmaps), -1};
    } else if (cls == CID_PALETTE_IMAGE) {
        form = {fine, 8, BMT_PALETTE};
    } else if (colour_printer) {
        form = {photo, deep_bitmaps ? 24 : 8, -1};
    } else {
        form = {photo, photo_bits(one_bit_photos, deep_bitmaps), BMT_GRAY};
    }

    EBITMAP* kept = new (std::nothrow) EBITMAP;
    if (!kept) return PW_LOG("edstprnt", KEL_ERR_NO_MEMORY, 9, 1, 2, "No memory for output holder");
    int width = 0, height = 0;
    region_extent(region, form.resolution, &width, &height);
    initialize_ebitmap(width, height, (char)form.bits, form.resolution, kept);
    if (form.type >= 0) kept->SetBitMapType(form.type);
    kept->SetPadLine(2);
    kept->SetClipValue(255);
    block->drop_holder();
    block->set_bitmap(kept);

    EBITMAP* out = new (std::nothrow) EBITMAP(kept);
    if (!out) return PW_LOG("edstprnt", KEL_ERR_NO_MEMORY, 9, 1, 2, "No memory for output holder");
    *holder = out;
    return KEL_WANT_DATA;
}

void EDESTIN_PRINTER::compute_page_scaling() {
    const BOX& canvas = RTFBLK::canvas;
    int16_t width = 0, height = 0;
    if (!canvas.null_box()) {
        width = (int16_t)(canvas.upper().x() - canvas.lower().x());
        height = (int16_t)(canvas.upper().y() - canvas.lower().y());
    }
    const RECT& printable = printer_settings.printable_rect;
    page_scale = page_scale_for(scaling_mode, scaling_percent, (float)(printable.right - printable.left),
                                (float)(printable.bottom - printable.top), (float)printer_settings.resolution,
                                vertical_resolution(), width, height);
    page_scaled_ = true;
}

float EDESTIN_PRINTER::vertical_resolution() {
    // `resolution` counts dots across the page. The printer's DC knows how its
    // lines down the page relate to them; without one, both are taken as equal.
    const float across = (float)printer_settings.resolution;
    if (!printer_dc || !printer_dc->m_hDC) return across;
    const int x = GetDeviceCaps(printer_dc->m_hDC, LOGPIXELSX);
    const int y = GetDeviceCaps(printer_dc->m_hDC, LOGPIXELSY);
    if (x <= 0 || y <= 0 || x == y) return across;
    return across * (float)y / (float)x;
}
