// Decoding the next page of a job while the destination finishes this one.
//
// A page prints in two phases: the destination pulls the page's lines (which
// decodes the scan, one core) and then draws them, which on the PDF and raster
// printers compresses and writes the page on every core. PagePrefetch overlaps
// them across pages: once page k's lines have all been read (or, when page k was
// itself decoded ahead, once that decoding is done and its reading has begun),
// page k+1 is decoded on a thread of its own into memory, so that when the
// destination asks for it its lines are ready, or nearly.
//
// The destination sees nothing of this: it still gets one page at a time, in
// order, and its stores read the same rows as before. A row the decoder cannot
// read fails the page that holds it, when the store reaches that row, with the
// decoder's own message, as it would without the prefetch.
//
// Memory: at most one page ahead, in its canonical form (e.g. 26 MB for a
// 300-dpi colour scan of 2658 x 3262), and none of it before the page before it
// has been read or is held decoded, whose memory is given back row by row as it
// is read. Pages
// larger than `max_bytes` are not decoded ahead.
//
// Threads: one at a time, joined before the next starts and by the destructor,
// which stops it at its next row.
#pragma once

#include <cstddef>
#include <memory>

#include "job/job_settings.h"

namespace lucentra {

class PagePrefetch {
public:
    explicit PagePrefetch(size_t max_bytes = (size_t)256 << 20);
    ~PagePrefetch();
    PagePrefetch(const PagePrefetch&) = delete;
    PagePrefetch& operator=(const PagePrefetch&) = delete;

    // The page as the job should print it: `page` itself, with an image that
    // reads the prefetched rows when `page` is the one decoded ahead, and that
    // starts decoding `after` (when it is a plain page: an image, no layout)
    // once the page's first reader has read its last row or been closed.
    // `after` may be null (the last page).
    JobPage hand_out(const JobPage& page, const JobPage* after);

    struct Core;  // the thread and the page ahead; shared with the readers

private:
    std::shared_ptr<Core> core_;
};

}  // namespace lucentra
