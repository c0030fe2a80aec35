// Undoing PNG's per-row filters (None, Sub, Up, Average, Paeth) in place.
//
// Every filter but Up makes each byte depend on the byte one pixel to its left,
// so a row is a chain of additions that cannot be spread over SIMD lanes; what
// costs is carrying that chain through memory. These loops keep the left pixel
// in registers, one specialisation per pixel size, which is what makes them
// about twice as fast as byte loops through the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lucentra {

// Unfilters `row` (`bytes` bytes, the filter byte not included) given the row
// above it already unfiltered (`prior`, all zero for the first row) and the
// bytes of one pixel `bpp` (1, 2, 3, 4, 6 or 8; 1 for samples of fewer than 8
// bits); `bytes` is a whole number of pixels, at least one.
// False for a filter type other than 0 to 4 (or another `bpp`), leaving `row`
// as it was.
bool png_unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, int bpp);

}  // namespace lucentra
