// Halftoning for black_1 printers: grays keep their tone, black and white stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../../platform/src/print/halftone.h"

using pw::print::Halftone;

namespace {

bool white(const std::vector<uint8_t>& row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// The halftone spelled out over a whole image: errors in sixteenths, each pixel
// rounded with the error it has gathered, 7/16 of its own error to the next
// pixel along the row, 3/16, 5/16 and 1/16 to the three below (behind, under,
// ahead), every other row right to left. Returns white as 1, one byte a pixel.
std::vector<uint8_t> floyd_steinberg(const std::vector<uint8_t>& gray, int w, int h) {
    std::vector<int32_t> error((size_t)(w + 2) * (h + 1), 0);  // a guard column each side, a guard row below
    auto at = [&](int x, int y) -> int32_t& { return error[(size_t)y * (w + 2) + x + 1]; };
    std::vector<uint8_t> out(gray.size());
    for (int y = 0; y < h; ++y) {
        const int step = y % 2 == 0 ? 1 : -1;
        for (int n = 0; n < w; ++n) {
            const int x = step > 0 ? n : w - 1 - n;
            const int32_t v = gray[(size_t)y * w + x] + ((at(x, y) + 8) >> 4);
            const int32_t e = v >= 128 ? v - 255 : v;
            out[(size_t)y * w + x] = v >= 128;
            at(x + step, y) += 7 * e;
            at(x - step, y + 1) += 3 * e;
            at(x, y + 1) += 5 * e;
            at(x + step, y + 1) += e;
        }
    }
    return out;
}

}  // namespace

TEST(PrintHalftone, GraysKeepTheirToneAndPureBlackAndWhiteStay) {
    const int w = 203, h = 120;  // a width that is not a whole number of bytes
    for (int level : {0, 16, 64, 128, 200, 250, 255}) {
        Halftone halftone(w);
        std::vector<uint8_t> gray(w, (uint8_t)level), out((w + 7) / 8);
        long whites = 0;
        for (int y = 0; y < h; ++y) {
            halftone.row(gray.data(), out.data());
            for (int x = 0; x < w; ++x) whites += white(out, x);
        }
        EXPECT_NEAR((double)whites / (w * h), level / 255.0, 0.01) << level;
        if (level == 0) {
            EXPECT_EQ(whites, 0);
        }
        if (level == 255) {
            EXPECT_EQ(whites, (long)w * h);
        }
    }
    // Line art beside a photograph: the black strokes and white paper of the
    // left half come out exactly, whatever error the mid-gray right half makes.
    Halftone halftone(64);
    std::vector<uint8_t> out(8);
    for (int y = 0; y < 50; ++y) {
        std::vector<uint8_t> row(64, 127);
        for (int x = 0; x < 32; ++x) row[x] = ((x / 3 + y / 5) % 2) ? 255 : 0;
        halftone.row(row.data(), out.data());
        for (int x = 0; x < 32; ++x) ASSERT_EQ(white(out, x), row[x] == 255) << x << "," << y;
    }
}

TEST(PrintHalftone, EveryBitIsFloydSteinbergsSerpentine) {
    // Widths around whole bytes (the last byte partly used, in both directions),
    // a noisy ramp with runs of pure black and white, rows enough for the error
    // to travel, and white paper: margins, blank rows at the top and blank rows
    // below the picture, into which its error still flows.
    for (int w : {1, 2, 7, 8, 9, 16, 203, 517}) {
        SCOPED_TRACE(w);
        const int h = 41;
        std::vector<uint8_t> gray((size_t)w * h);
        uint32_t seed = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int ramp = (x * 255) / std::max(w - 1, 1) + (int)(seed >> 28) - 8;
                const bool paper = (w > 100 && (x < 24 || x >= w - 17)) || y < 5 || (y >= 27 && y < 35);
                gray[(size_t)y * w + x] = (uint8_t)(paper               ? 255
                                                    : (y / 7) % 3 == 2 ? (x / 5 % 2 ? 255 : 0)
                                                                       : std::clamp(ramp, 0, 255));
            }
        const std::vector<uint8_t> expected = floyd_steinberg(gray, w, h);
        Halftone halftone(w);
        std::vector<uint8_t> out((w + 7) / 8);
        for (int y = 0; y < h; ++y) {
            std::fill(out.begin(), out.end(), 0xA5);  // every byte must be written, padding bits 0
            halftone.row(&gray[(size_t)y * w], out.data());
            for (int x = 0; x < w; ++x) ASSERT_EQ(white(out, x), expected[(size_t)y * w + x]) << x << "," << y;
            for (int x = w; x < (w + 7) / 8 * 8; ++x) ASSERT_FALSE(white(out, x)) << "padding " << x << "," << y;
        }
    }
}
