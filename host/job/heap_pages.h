// The process heap's first tens of megabytes in huge pages.
#pragma once

namespace lucentra {

// Called once, first thing in main. A page of thousands of regions makes
// tens of megabytes of small allocations (the layout, the regions, a copy of
// each region's picture), and the kernel then gave the heap its memory 4 kB
// at a time: thousands of page faults, a tenth of such a job. This reserves
// the heap's first 64 MB at once and advises it as huge pages, so that it
// fills 2 MB a fault. Nothing changes where the memory cannot be had (a
// limit on the address space) or the advice is not taken.
void back_heap_with_huge_pages();

}  // namespace lucentra
