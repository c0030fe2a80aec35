#include "print/pwg_lines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pw::print {
namespace {

constexpr size_t kMostPixels = 128;  // in one run or literal
constexpr int kMostCopies = 256;     // of one line

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// eq[i] = 1 when pixel i + 1 is the same as pixel i, for i < n - 1; eq[n - 1] = 0.
// Branch-free, so that a photograph's near-random pixels cost no mispredictions.
template <size_t unit>
void mark_repeats(const uint8_t* p, size_t n, uint8_t* eq) {
    if (n == 0) return;
    if constexpr (unit == 1) {
        for (size_t i = 0; i + 1 < n; ++i) eq[i] = p[i] == p[i + 1];
    } else {
        // Pixel i's three bytes and the next pixel's first are read as one word;
        // the last pair is compared by bytes, so nothing past the line is read.
        size_t i = 0;
        for (; i + 2 < n; ++i) eq[i] = ((load32(p + 3 * i) ^ load32(p + 3 * i + 3)) & 0xFFFFFFu) == 0;
        for (; i + 1 < n; ++i) eq[i] = std::memcmp(p + 3 * i, p + 3 * i + 3, 3) == 0;
    }
    eq[n - 1] = 0;
}

// First k in [from, to) with eq[k] == want (0 or 1), or `to`.
template <int want>
size_t first(const uint8_t* eq, size_t from, size_t to) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; from + 8 <= to; from += 8) {
        const uint64_t w = want ? load64(eq + from) : load64(eq + from) ^ kOnes;
        if (w) return from + static_cast<size_t>(__builtin_ctzll(w)) / 8;
    }
    while (from < to && eq[from] != want) ++from;
    return from;
}

// Codes one line of n pixels of `unit` bytes at `o`; returns the end. The
// pixel size is a constant here, so copying a run's pixel is a move, not a call.
template <size_t unit>
uint8_t* code_line(const uint8_t* p, size_t n, uint8_t* eq, uint8_t* o) {
    mark_repeats<unit>(p, n, eq);
    size_t i = 0;
    while (i < n) {
        const size_t cap = std::min(n, i + kMostPixels);
        if (eq[i]) {
            // A run: pixel i and those equal to it, as far as eq stays set.
            const size_t end = std::min(first<0>(eq, i, cap) + 1, cap);
            *o++ = static_cast<uint8_t>(end - i - 1);
            std::memcpy(o, p + i * unit, unit);
            o += unit;
            i = end;
        } else {
            // A literal: up to the pixel where a run starts.
            const size_t end = first<1>(eq, i, cap);
            const size_t count = end - i;
            *o++ = count == 1 ? 0 : static_cast<uint8_t>(257 - count);
            std::memcpy(o, p + i * unit, count * unit);
            o += count * unit;
            i = end;
        }
    }
    return o;
}

}  // namespace

PwgLines::PwgLines(size_t bytes_per_line, int unit) : bytes_(bytes_per_line), unit_(unit) {
    if ((unit != 1 && unit != 3) || bytes_per_line % static_cast<size_t>(unit) != 0)
        throw std::invalid_argument("PWG lines: bytes per line must be whole pixels of 1 or 3 bytes");
    held_.resize(bytes_);
    eq_.resize(bytes_ / static_cast<size_t>(unit) + 8);
    // The repeat byte, and at most a count byte a pixel beyond the pixels.
    coded_.resize(1 + bytes_ / static_cast<size_t>(unit) * static_cast<size_t>(unit + 1));
}

void PwgLines::add(const uint8_t* line) {
    if (copies_ > 0 && copies_ < kMostCopies && std::memcmp(line, held_.data(), bytes_) == 0) {
        ++copies_;
        return;
    }
    if (copies_ > 0) put_held();
    std::memcpy(held_.data(), line, bytes_);
    copies_ = 1;
}

void PwgLines::finish() {
    if (copies_ > 0) put_held();
    copies_ = 0;
}

void PwgLines::put_held() {
    const size_t n = bytes_ / static_cast<size_t>(unit_);
    uint8_t* const begin = coded_.data();
    uint8_t* o = begin;
    *o++ = static_cast<uint8_t>(copies_ - 1);
    o = unit_ == 3 ? code_line<3>(held_.data(), n, eq_.data(), o) : code_line<1>(held_.data(), n, eq_.data(), o);
    out_.append(reinterpret_cast<const char*>(begin), static_cast<size_t>(o - begin));
}

}  // namespace pw::print
