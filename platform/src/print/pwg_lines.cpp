#include "print/pwg_lines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pw::print {
namespace {

constexpr size_t kMostPixels = 128;  // in one run or literal
constexpr int kMostCopies = 256;     // of one line

#if defined(__SSE2__)
// Sixteen 1-byte pixels: bit k set when pixel k + 1 is the same as pixel k.
uint32_t same_as_next_16(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

// Bits 0, 3, 6 and 9 of a 12-bit value, packed as bits 0 to 3.
struct EveryThird {
    uint8_t of[4096];
    constexpr EveryThird() : of() {
        for (int v = 0; v < 4096; ++v)
            of[v] = static_cast<uint8_t>((v & 1) | (v >> 2 & 2) | (v >> 4 & 4) | (v >> 6 & 8));
    }
};
constexpr EveryThird kEveryThird;

// Sixteen 3-byte pixels: byte j against byte j + 3 for 48 bytes, and a pixel
// is the same as the next when all three of its bytes are.
uint32_t same_as_next_16_rgb(const uint8_t* p) {
    uint64_t m = 0;
    for (int k = 0; k < 3; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 3));
        m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
    }
    const uint64_t t = m & m >> 1 & m >> 2;
    return kEveryThird.of[t & 0xFFF] | kEveryThird.of[t >> 12 & 0xFFF] << 4 | kEveryThird.of[t >> 24 & 0xFFF] << 8 |
           kEveryThird.of[t >> 36 & 0xFFF] << 12;
}
#endif

// Bit i of `bits` (64 to a word) is set when pixel i + 1 is the same as
// pixel i, for i < n - 1; bit n - 1 and the bits after it are clear. Sixteen
// pixels are compared at once, without a branch per pixel on a photograph's
// near-random pixels.
template <size_t unit>
void mark_repeats(const uint8_t* p, size_t n, uint64_t* bits, size_t words) {
    std::fill(bits, bits + words, 0);
    size_t i = 0;
#if defined(__SSE2__)
    // A block of 16 reads the first pixel after it, so the last block must
    // end a pixel before the line does.
    for (; i + 17 <= n; i += 16) {
        const uint64_t m = unit == 1 ? same_as_next_16(p + i) : same_as_next_16_rgb(p + 3 * i);
        bits[i / 64] |= m << (i % 64);
    }
#endif
    for (; i + 1 < n; ++i) {
        const bool same = unit == 1 ? p[i] == p[i + 1] : std::memcmp(p + 3 * i, p + 3 * i + 3, 3) == 0;
        bits[i / 64] |= static_cast<uint64_t>(same) << (i % 64);
    }
}

// Codes one line of n pixels of `unit` bytes at `o`; returns the end. The
// pixel size is a constant here, so copying a run's pixel is a move, not a call.
//
// The line is taken as stretches where the repeat bits stay the same, found
// from where the bits change, a set bit at a time. A stretch of set bits
// [start, end) is pixels start to end, all one colour: runs (128 pixels at
// most each). A stretch of clear bits is literals, from where the run before
// it ended. These are the tokens that looking for each run's end from its
// start gives, without each token waiting for the one before it to be found.
template <size_t unit>
uint8_t* code_line(const uint8_t* p, size_t n, uint64_t* bits, size_t words, uint8_t* o) {
    mark_repeats<unit>(p, n, bits, words);
    size_t i = 0;          // the first pixel not yet coded
    bool ones = bits[0] & 1;  // the kind of the stretch ending next
    auto stretch_to = [&](size_t end) __attribute__((always_inline)) {
        if (ones) {
            while (i < end) {
                const size_t count = std::min(end - i + 1, kMostPixels);
                *o++ = static_cast<uint8_t>(count - 1);
                std::memcpy(o, p + i * unit, unit);
                o += unit;
                i += count;
            }
        } else {
            while (i < end) {
                const size_t count = std::min(end - i, kMostPixels);
                *o++ = count == 1 ? 0 : static_cast<uint8_t>(257 - count);
                std::memcpy(o, p + i * unit, count * unit);
                o += count * unit;
                i += count;
            }
        }
        ones = !ones;
    };
    uint64_t before = bits[0] & 1;  // the bit before the word, as its first bit for the first word
    for (size_t w = 0; w < words; ++w) {
        const uint64_t e = bits[w];
        uint64_t changes = e ^ (e << 1 | before);
        before = e >> 63;
        while (changes) {
            stretch_to(w * 64 + static_cast<size_t>(__builtin_ctzll(changes)));
            changes &= changes - 1;
        }
    }
    // The bits past the line are clear, as is the last pixel's: nothing
    // changes at n, and the stretch still open ends there.
    stretch_to(n);
    return o;
}

}  // namespace

PwgLines::PwgLines(size_t bytes_per_line, int unit) : bytes_(bytes_per_line), unit_(unit) {
    if ((unit != 1 && unit != 3) || bytes_per_line % static_cast<size_t>(unit) != 0)
        throw std::invalid_argument("PWG lines: bytes per line must be whole pixels of 1 or 3 bytes");
    held_.resize(bytes_);
    bits_.resize(bytes_ / static_cast<size_t>(unit) / 64 + 1);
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
    o = unit_ == 3 ? code_line<3>(held_.data(), n, bits_.data(), bits_.size(), o)
                   : code_line<1>(held_.data(), n, bits_.data(), bits_.size(), o);
    out_.append(reinterpret_cast<const char*>(begin), static_cast<size_t>(o - begin));
}

}  // namespace pw::print
