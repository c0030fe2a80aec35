#include "print/halftone.h"

#include <algorithm>
#include <cstring>

namespace pw::print {

Halftone::Halftone(int width)
    : width_(std::max(width, 0)), this_row_(static_cast<size_t>(width_) + 2), next_row_(static_cast<size_t>(width_) + 2) {}

void Halftone::row(const uint8_t* gray, uint8_t* out) {
    const int w = width_;
    std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
    std::fill(next_row_.begin(), next_row_.end(), 0);
    int32_t* cur = this_row_.data() + 1;  // cur[-1] and cur[w] are the guard cells
    int32_t* nxt = next_row_.data() + 1;
    // Both directions in one loop body over a step of +1 or -1; the compiler keeps
    // it branch-free apart from the bit store.
    const int step = left_to_right_ ? 1 : -1;
    int x = left_to_right_ ? 0 : w - 1;
    for (int n = 0; n < w; ++n, x += step) {
        const int32_t v = gray[x] + ((cur[x] + 8) >> 4);
        const int32_t white = v >= 128;
        const int32_t e = v - (white ? 255 : 0);
        out[x >> 3] |= static_cast<uint8_t>(white << (7 - (x & 7)));
        cur[x + step] += e * 7;
        nxt[x - step] += e * 3;
        nxt[x] += e * 5;
        nxt[x + step] += e;
    }
    std::swap(this_row_, next_row_);
    left_to_right_ = !left_to_right_;
}

}  // namespace pw::print
