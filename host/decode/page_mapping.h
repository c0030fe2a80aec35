// Memory for a whole page of pixels, straight from the system.
//
// A page of a 300-dpi colour scan is tens of megabytes, and filled 4 kB at a
// time it cost the thread that decodes it thousands of page faults. The
// mapping starts on a 2 MB boundary and is advised as huge pages, so the
// kernel can back it 2 MB a fault. Only the whole huge pages are advised, and
// the last, partial one only when more than half of it is used: a page of
// 2.5 MB would otherwise be backed as 4 MB. The memory comes zeroed; without
// huge pages (or where the advice is not taken) it works the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lucentra {

class PageMapping {
public:
    // Throws std::bad_alloc when the system has no such memory to give.
    explicit PageMapping(size_t bytes);
    ~PageMapping();
    PageMapping(const PageMapping&) = delete;
    PageMapping& operator=(const PageMapping&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Hands the memory of bytes [0, done) back to the system, for a reader
    // that will not look at them again: in whole 2 MB units from the start,
    // the rest of a unit waiting until a later call covers it (all of it when
    // `done` reaches size()). Those bytes then read as zero. Handing back part
    // of a huge page split it into small pages, each of which the system then
    // had to map again: a ten-page JPEG job spent a fifth more CPU time.
    void give_back(size_t done);

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;      // bytes asked for
    size_t mapped_ = 0;    // bytes mapped from data_
    size_t given_ = 0;     // bytes from data_ handed back
};

}  // namespace lucentra
