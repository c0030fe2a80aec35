/*
 * Undoes one PNG row's filter in place. png_unfilter_row turns the run-time pixel size into a
 * template argument. Each filter loop then carries the left pixel, and for Paeth the upper-left
 * one as well, in small local arrays across the row. All sums are taken in uint8_t, so they wrap
 * modulo 256 as PNG's filters require. The caller must pass a prior row that is already
 * unfiltered.
 */
#include "decode/png_unfilter.h"

#include <cstdlib>

namespace lucentra {
namespace {

// Picks whichever of left `a`, up `b` or upper-left `c` lies nearest to a+b-c, with ties going to
// `a` and then `b`; for a=10, b=20, c=15 the distances are 5, 5 and 0, so 15 is returned.
inline uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return (uint8_t)((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The first pixel has no left neighbour (nor an upper-left one): zero stands in.
template <int B>
void sub(uint8_t* row, size_t bytes) {
    uint8_t left[B];
    for (int k = 0; k < B; ++k) left[k] = row[k];
    for (size_t i = B; i < bytes; i += B) {
#pragma GCC unroll 8
        for (int k = 0; k < B; ++k) row[i + k] = left[k] = (uint8_t)(row[i + k] + left[k]);
    }
}

template <int B>
void average(uint8_t* __restrict row, const uint8_t* __restrict prior, size_t bytes) {
    uint8_t left[B];
    // For the first pixel the left byte is zero, so only the upper byte is halved: prior 201 adds
    // 100.
    for (int k = 0; k < B; ++k) row[k] = left[k] = (uint8_t)(row[k] + (prior[k] >> 1));
    for (size_t i = B; i < bytes; i += B) {
#pragma GCC unroll 8
        // The sum is taken in unsigned before halving, so left 200 and up 201 average to 200
        // instead of wrapping past 255 first.
        for (int k = 0; k < B; ++k)
            row[i + k] = left[k] = (uint8_t)(row[i + k] + (((unsigned)left[k] + prior[i + k]) >> 1));
    }
}

template <int B>
void paeth_row(uint8_t* __restrict row, const uint8_t* __restrict prior, size_t bytes) {
    uint8_t left[B], upper_left[B];
    for (int k = 0; k < B; ++k) {
        // With left and upper-left both zero, paeth(0, up, 0) always returns `up`, so the first
        // pixel just adds the byte above.
        row[k] = left[k] = (uint8_t)(row[k] + prior[k]);
        upper_left[k] = prior[k];
    }
    for (size_t i = B; i < bytes; i += B) {
#pragma GCC unroll 8
        for (int k = 0; k < B; ++k) {
            const uint8_t up = prior[i + k];
            row[i + k] = left[k] = (uint8_t)(row[i + k] + paeth(left[k], up, upper_left[k]));
            upper_left[k] = up;
        }
    }
}

template <int B>
bool unfilter(uint8_t filter, uint8_t* __restrict row, const uint8_t* __restrict prior, size_t bytes) {
    switch (filter) {
    case 0:
        return true;
    case 1:
        sub<B>(row, bytes);
        return true;
    case 2:
        for (size_t i = 0; i < bytes; ++i) row[i] = (uint8_t)(row[i] + prior[i]);
        return true;
    case 3:
        average<B>(row, prior, bytes);
        return true;
    case 4:
        paeth_row<B>(row, prior, bytes);
        return true;
    default:
        return false;
    }
}

}  // namespace

bool png_unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, int bpp) {
    switch (bpp) {
    case 1:
        return unfilter<1>(filter, row, prior, bytes);
    case 2:
        return unfilter<2>(filter, row, prior, bytes);
    case 3:
        return unfilter<3>(filter, row, prior, bytes);
    case 4:
        return unfilter<4>(filter, row, prior, bytes);
    case 6:
        return unfilter<6>(filter, row, prior, bytes);
    case 8:
        return unfilter<8>(filter, row, prior, bytes);
    default:
        return false;
    }
}

}  // namespace lucentra
