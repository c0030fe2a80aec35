#include "print/pixel_order.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PIXEL_ORDER_X86 1
#include <immintrin.h>
#endif

namespace pw::print {
namespace {

void bgr_to_rgb_portable(const uint8_t* p, size_t step, int w, uint8_t* o) {
    if (w <= 0) return;
    // One byte-swapped word a pixel; the word's fourth byte belongs to the next
    // pixel (written over next), so the last pixel goes byte by byte.
    for (int x = 0; x + 1 < w; ++x, p += step, o += 3) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = __builtin_bswap32(v) >> 8;
        std::memcpy(o, &v, 4);
    }
    o[0] = p[2];
    o[1] = p[1];
    o[2] = p[0];
}

#ifdef PIXEL_ORDER_X86
// Packed pixels, five to a shuffle: a page's 26 MB went through the word loop
// at about one pixel every two cycles. The sixteenth byte written is the next
// pixel's, put right by the next group.
__attribute__((target("ssse3"))) void bgr_to_rgb_ssse3(const uint8_t* p, int w, uint8_t* o) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= w; x += 5, p += 15, o += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order));
    bgr_to_rgb_portable(p, 3, w - x, o);
}
#endif

}  // namespace

void bgr_to_rgb(const uint8_t* in, size_t step, int pixels, uint8_t* out) {
#ifdef PIXEL_ORDER_X86
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (step == 3 && ssse3) return bgr_to_rgb_ssse3(in, pixels, out);
#endif
    bgr_to_rgb_portable(in, step, pixels, out);
}

}  // namespace pw::print
