// Halftoning for black_1 printers: grays keep their tone, black and white stay.
#include <gtest/gtest.h>

#include <vector>

#include "../../platform/src/print/halftone.h"

using pw::print::Halftone;

namespace {

bool white(const std::vector<uint8_t>& row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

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
