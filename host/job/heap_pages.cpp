#include "job/heap_pages.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace lucentra {

void back_heap_with_huge_pages() {
    constexpr size_t kReserve = 64u << 20;
    constexpr size_t kHuge = 2u << 20;
    // The reservation must come from the heap itself (not a mapping of its
    // own), and stay with it once freed: the heap keeps up to this much free
    // memory at its top before giving any back.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReserve + kHuge));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReserve + 2 * kHuge));
    if (void* block = std::malloc(kReserve)) {
        const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~uintptr_t{kHuge - 1};
        const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + kReserve) & ~uintptr_t{kHuge - 1};
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        std::free(block);
    }
    // Setting the thresholds fixed them: large buffers (a page's pixels) are
    // mapped on their own again, and handed back whole when freed.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

}  // namespace lucentra
