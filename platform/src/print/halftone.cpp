#include "print/halftone.h"

#include <algorithm>
#include <cstring>

namespace pw::print {

Halftone::Halftone(int width)
    : width_(std::max(width, 0)), this_row_(static_cast<size_t>(width_) + 2), next_row_(static_cast<size_t>(width_) + 2) {}

namespace {

// The state carried along a row in registers rather than in the error rows:
// the error passed to the next pixel, and what the row below has gathered so far
// under the last two pixels. Each cell of the row below is written once, when
// it is complete, so the row needs no clearing and no pixel waits on a store to
// the cell the one before it has just written.
struct Carry {
    int32_t right = 0;        // 7 x the error of the pixel before, owed to this one
    int32_t below_prev = 0;   // gathered so far by the pixel below the one before
    int32_t below_this = 0;   // likewise below this one (1 x the error before)
};

// One pixel at x, moving by `step`; returns 1 when it is white. The row below
// at x - step is complete after this pixel and is written.
template <int step>
inline uint32_t pixel(const uint8_t* gray, const int32_t* cur, int32_t* nxt, int x, Carry& c) {
    // 16 x the value with its error (plus 8 to round): comparing it rather than
    // its sixteenth keeps the threshold off the chain from pixel to pixel.
    const int32_t v16 = cur[x] + 8 + 16 * gray[x] + c.right;
    const uint32_t white = v16 >= 128 * 16;
    const int32_t e = (v16 >> 4) - (white ? 255 : 0);
    c.right = e * 7;
    nxt[x - step] = c.below_prev + e * 3;
    c.below_prev = c.below_this + e * 5;
    c.below_this = e;
    return white;
}

// Whether the eight pixels from x0 are white paper (255) with no error waiting
// for them and none carried into them. Each of them then prints white and
// passes on no error, so the row below gets zeros under them and nothing is
// carried on: blank margins and paper cost a test instead of the pixels.
inline bool quiet_white(const uint8_t* gray, const int32_t* cur, int x0, const Carry& c) {
    if ((c.right | c.below_prev | c.below_this) != 0) return false;
    uint64_t paper;
    std::memcpy(&paper, gray + x0, sizeof paper);
    if (paper != ~uint64_t{0}) return false;
    int32_t waiting = 0;
    for (int i = 0; i < 8; ++i) waiting |= cur[x0 + i];
    return waiting == 0;
}

// One row in the direction of `step`, eight pixels to each byte written; the
// first pixel's share for the row below lands in a guard cell.
template <int step>
void diffuse(const uint8_t* gray, const int32_t* cur, int32_t* nxt, uint8_t* out, int w) {
    Carry c;
    const int whole = w & ~7;
    if (step > 0) {
        for (int x0 = 0; x0 < whole; x0 += 8) {
            if (quiet_white(gray, cur, x0, c)) {
                std::fill(nxt + x0 - 1, nxt + x0 + 7, 0);
                out[x0 >> 3] = 0xFF;
                continue;
            }
            uint32_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 1 | pixel<step>(gray, cur, nxt, x0 + i, c);
            out[x0 >> 3] = static_cast<uint8_t>(bits);
        }
        if (whole < w) {
            uint32_t bits = 0;
            for (int x = whole; x < w; ++x) bits |= pixel<step>(gray, cur, nxt, x, c) << (7 - (x & 7));
            out[whole >> 3] = static_cast<uint8_t>(bits);
        }
        nxt[w - 1] = c.below_prev;
    } else {
        if (whole < w) {
            uint32_t bits = 0;
            for (int x = w - 1; x >= whole; --x) bits |= pixel<step>(gray, cur, nxt, x, c) << (7 - (x & 7));
            out[whole >> 3] = static_cast<uint8_t>(bits);
        }
        for (int x0 = whole - 8; x0 >= 0; x0 -= 8) {
            if (quiet_white(gray, cur, x0, c)) {
                std::fill(nxt + x0 + 1, nxt + x0 + 9, 0);
                out[x0 >> 3] = 0xFF;
                continue;
            }
            uint32_t bits = 0;
            for (int i = 7; i >= 0; --i) bits |= pixel<step>(gray, cur, nxt, x0 + i, c) << (7 - i);
            out[x0 >> 3] = static_cast<uint8_t>(bits);
        }
        nxt[0] = c.below_prev;
    }
}

}  // namespace

void Halftone::row(const uint8_t* gray, uint8_t* out) {
    const int w = width_;
    if (w == 0) return;
    int32_t* cur = this_row_.data() + 1;  // cur[-1] and cur[w] are the guard cells
    int32_t* nxt = next_row_.data() + 1;
    if (left_to_right_)
        diffuse<1>(gray, cur, nxt, out, w);
    else
        diffuse<-1>(gray, cur, nxt, out, w);
    std::swap(this_row_, next_row_);
    left_to_right_ = !left_to_right_;
}

}  // namespace pw::print
