/*
 * Maps anonymous memory in whole 2 MB units that start on a 2 MB boundary. The destructor unmaps
 * exactly that span. `give_back` releases whole units from the start, and `given_` keeps it from
 * releasing any range twice.
 */
#include "decode/page_mapping.h"

#include <sys/mman.h>

#include <new>

namespace lucentra {

namespace {

constexpr size_t kHugePage = (size_t)2 << 20;

}  // namespace

PageMapping::PageMapping(size_t bytes) : size_(bytes) {
    // A request for zero bytes still maps one unit, so `data_` is never null.
    const size_t want = bytes ? bytes : 1;
    // This guard keeps `whole + kHugePage` from overflowing.
    if (want > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    // For example, 5 MB rounds up to a `whole` of 6 MB, and `span` becomes 8 MB.
    const size_t whole = (want + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more than needed, so that a 2 MB boundary lies within;
    // the ends outside [start, start + whole) go straight back.
    const size_t span = whole + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* raw = static_cast<uint8_t*>(p);
    auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                             ~(uintptr_t)(kHugePage - 1));
    if (start > raw) munmap(raw, (size_t)(start - raw));
    const size_t tail = (size_t)(raw + span - (start + whole));
    if (tail) munmap(start + whole, tail);
    data_ = start;
    mapped_ = whole;
#ifdef MADV_HUGEPAGE
    size_t huge = want / kHugePage * kHugePage;
    // At 2.5 MB, the 0.5 MB left over is not more than half a unit, so only 2 MB is advised; at
    // 3.5 MB the full 4 MB is advised.
    if (want - huge > kHugePage / 2) huge = whole;
    if (huge > 0) madvise(data_, huge, MADV_HUGEPAGE);  // advice only
#endif
}

PageMapping::~PageMapping() { munmap(data_, mapped_); }

void PageMapping::give_back(size_t done) {
    // With `size_` at 6 MB, a `done` of 5 MB gives an `end` of 4 MB.
    const size_t end = done >= size_ ? mapped_ : done / kHugePage * kHugePage;
    if (end <= given_) return;
    madvise(data_ + given_, end - given_, MADV_DONTNEED);
    given_ = end;
}

}  // namespace lucentra
