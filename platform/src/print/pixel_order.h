// Blue, green, red (a DIB's order) to red, green, blue (PDF's and PWG's), for
// the printers that send colour rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pw::print {

// `pixels` pixels starting at `in`, `step` bytes apart (3, or 4 with a byte
// to skip), written packed to `out`; `in` and `out` must not overlap.
void bgr_to_rgb(const uint8_t* in, size_t step, int pixels, uint8_t* out);

}  // namespace pw::print
