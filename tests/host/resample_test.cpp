#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "decode/held_page.h"
#include "host_test_util.h"
#include "store/axis_kernel.h"
#include "store/resampler.h"
#include "tools/sample_images.h"

using namespace lucentra;

namespace {

// An in-memory page that counts the rows taken from it.
struct MemoryPage {
    PageInfo info;
    std::vector<uint8_t> pixels;
    int rows_read = 0;

    MemoryPage(int w, int h, int channels) {
        info.width = w, info.height = h, info.channels = channels, info.xres = info.yres = 300;
        pixels.resize(info.row_bytes() * h);
    }
    uint8_t& at(int x, int y, int c = 0) { return pixels[info.row_bytes() * y + (size_t)x * info.channels + c]; }

    std::unique_ptr<RowReader> reader() {
        struct Reader : RowReader {
            MemoryPage* page;
            int y = 0;
            void read(uint8_t* out) override {
                if (y >= page->info.height) throw DecodeError("past the end");
                memcpy(out, &page->pixels[page->info.row_bytes() * y++], page->info.row_bytes());
                ++page->rows_read;
            }
        };
        auto r = std::make_unique<Reader>();
        r->page = this;
        return r;
    }
};

std::vector<uint8_t> run(Resampler& r) {
    std::vector<uint8_t> all((size_t)r.width() * r.channels() * r.height());
    for (int y = 0; y < r.height(); ++y) r.next(&all[(size_t)r.width() * r.channels() * y]);
    return all;
}

}  // namespace

TEST(AxisKernel, WeightsCoverEachOutputPixelOnce) {
    struct Case {
        double start, end;
        int source, out;
    } cases[] = {{0, 100, 100, 100}, {0, 100, 100, 37}, {0, 7, 7, 3}, {0, 3, 3, 10}, {10.5, 20.25, 40, 6},
                 {0, 2550, 2550, 2419}, {-2, 5, 5, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " -> " + std::to_string(c.out));
        AxisKernel k(c.start, c.end, c.source, c.out);
        ASSERT_EQ(k.out_count(), c.out);
        int previous_first = 0;
        for (int i = 0; i < c.out; ++i) {
            float sum = std::accumulate(k.weights(i), k.weights(i) + k.count(i), 0.0f);
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
            EXPECT_GE(k.first(i), previous_first);  // rows are needed in order
            EXPECT_GE(k.first(i), 0);
            EXPECT_LE(k.first(i) + k.count(i), c.source);
            previous_first = k.first(i);
        }
    }
    EXPECT_TRUE(AxisKernel(0, 100, 100, 100).identity());
    EXPECT_TRUE(AxisKernel(20, 30, 100, 10).identity());
    EXPECT_FALSE(AxisKernel(0.5, 10.5, 100, 10).identity());
    // Shrinking 3 to 2: each output pixel takes 1.5 source pixels.
    AxisKernel third(0, 3, 3, 2);
    EXPECT_EQ(third.count(0), 2);
    EXPECT_NEAR(third.weights(0)[0], 2.0f / 3, 1e-6f);
    EXPECT_NEAR(third.weights(0)[1], 1.0f / 3, 1e-6f);
}

TEST(Resampler, ShrinkingAveragesAreas) {
    MemoryPage page(6, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) page.at(x, y) = (uint8_t)(x * 40 + y * 5);
    Resampler halves(page.reader(), page.info, 1, {0, 0, 6, 4}, 3, 2);
    // Each output pixel is the mean of a 2 x 2 block.
    std::vector<uint8_t> expected;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) expected.push_back((uint8_t)std::lround((x * 2 * 40 + 20) + (y * 2 * 5 + 2.5)));
    EXPECT_EQ(run(halves), expected);
}

TEST(Resampler, ConstantStaysConstantAndRampsStayRamps) {
    MemoryPage page(50, 40, 3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) page.at(x, y, 0) = 77, page.at(x, y, 1) = (uint8_t)(x * 5), page.at(x, y, 2) = 200;
    for (auto [w, h] : {std::pair{17, 13}, {50, 40}, {123, 97}, {3, 90}, {50, 97}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        page.rows_read = 0;
        Resampler r(page.reader(), page.info, 3, {0, 0, 50, 40}, w, h);
        auto out = run(r);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &out[((size_t)y * w + x) * 3];
                ASSERT_EQ(p[0], 77);
                ASSERT_EQ(p[2], 200);
                // The ramp's value at the output pixel's centre (clamped at the edges).
                double u = std::clamp((x + 0.5) * 50.0 / w - 0.5, 0.0, 49.0);
                ASSERT_NEAR(p[1], u * 5, 1.01) << x << "," << y;
            }
        EXPECT_EQ(page.rows_read, 40);  // every row decoded exactly once
    }
}

TEST(Resampler, PullsOnlyTheRowsTheNextLineNeeds) {
    MemoryPage page(10, 100, 1);
    Resampler shrink(page.reader(), page.info, 1, {0, 0, 10, 100}, 10, 10);
    std::vector<uint8_t> row(10);
    shrink.next(row.data());
    EXPECT_EQ(page.rows_read, 10);
    shrink.next(row.data());
    EXPECT_EQ(page.rows_read, 20);

    // A window lower on the page decodes the rows above it, and no more.
    page.rows_read = 0;
    Resampler window(page.reader(), page.info, 1, {2, 60, 7, 70}, 5, 10);
    window.next(row.data());
    EXPECT_EQ(page.rows_read, 61);
    for (int y = 1; y < 10; ++y) window.next(row.data());
    EXPECT_EQ(page.rows_read, 70);
    EXPECT_THROW(window.next(row.data()), DecodeError);
}

TEST(Resampler, GrayOutputOfAColourPageUsesLuminance) {
    MemoryPage page(3, 1, 3);
    uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) page.at(x, 0, c) = colours[x][c];
    Resampler gray(page.reader(), page.info, 1, {1, 0, 3, 1}, 2, 1);  // cropped: green and blue
    EXPECT_EQ(gray.channels(), 1);
    EXPECT_EQ(run(gray), (std::vector<uint8_t>{149, 29}));
}

// The resampler's rows against the sums written out pixel by pixel: each output
// pixel is 0 + w0 p0 + w1 p1 + ... along the row, then the same down the
// column, rounded, in float as the resampler adds them, so the results must be
// equal to the bit. The sizes take the four-pixels-at-a-time gray path with 2,
// 3 and 4 source pixels an output pixel (and widths that are not a multiple of
// 4 or 16), the general path beyond a 3 x shrink, colour, and colour to gray.
TEST(Resampler, RowsAreTheWeightedSumsToTheBit) {
    struct Case {
        int channels, out_channels;
        SourceWindow window;
        int w, h;
        bool bilevel = false;  // black and white: columns only are looked up, not summed
    } cases[] = {{1, 1, {0, 0, 203, 97}, 191, 90},   {1, 1, {0, 0, 203, 97}, 101, 48},
                 {1, 1, {0, 0, 203, 97}, 68, 33},    {1, 1, {0, 0, 203, 97}, 450, 211},
                 {1, 1, {3.5, 2.25, 200.7, 96}, 77, 61}, {1, 1, {0, 0, 203, 97}, 37, 19},
                 {3, 3, {0, 0, 203, 97}, 130, 70},   {3, 1, {0, 0, 203, 97}, 150, 80},
                 {1, 1, {0, 0, 203, 97}, 203, 101, true}, {1, 1, {0, 0, 203, 97}, 203, 211, true},
                 {1, 1, {0, 0, 203, 97}, 203, 90, true},  {1, 1, {0, 0, 203, 97}, 203, 33, true},
                 {1, 1, {0, 0, 203, 97}, 203, 19, true},  {1, 1, {5, 1.5, 198, 90.25}, 193, 95, true},
                 {1, 1, {0, 0, 203, 97}, 150, 101, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "->" + std::to_string(c.out_channels) + " " + std::to_string(c.w) +
                     "x" + std::to_string(c.h) + (c.bilevel ? " black and white" : ""));
        MemoryPage page(203, 97, c.channels);
        page.info.bilevel = c.bilevel;
        uint32_t seed = 7;
        for (uint8_t& p : page.pixels) {
            p = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
            if (c.bilevel) p = p < 128 ? 0 : 255;
        }
        Resampler r(page.reader(), page.info, c.out_channels, c.window, c.w, c.h);
        const std::vector<uint8_t> got = run(r);

        const int ch = r.channels();
        AxisKernel kx(c.window.x0, c.window.x1, 203, c.w), ky(c.window.y0, c.window.y1, 97, c.h);
        auto source = [&](int x, int y, int k) -> float {
            return c.channels == ch ? page.at(x, y, k) : luminance(&page.at(x, y));
        };
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < ch; ++k) {
                    float column = 0;
                    for (int j = 0; j < ky.count(y); ++j) {
                        float row = 0;
                        for (int i = 0; i < kx.count(x); ++i)
                            row += kx.weights(x)[i] * source(kx.first(x) + i, ky.first(y) + j, k);
                        column += ky.weights(y)[j] * row;
                    }
                    const uint8_t expected = (uint8_t)std::min(255.0f, column + 0.5f);
                    ASSERT_EQ(got[((size_t)y * c.w + x) * ch + k], expected) << x << "," << y << "," << k;
                }
    }
}

// A gray page shrunk from its held rows: the resampler reads a 32-bit word at
// each output pixel's first source pixel, up to three bytes past the last pixel
// of a row, and the held rows are read where they are, the last one at the end
// of the page's memory. The rows must be those of the page decoded each time.
TEST(HeldPage, AGrayPageShrunkFromItsHeldRowsReadsOnlyThePage) {
    test::TempDir dir;
    std::vector<samples::TiffPage> pages(1);
    pages[0].raster = test::pattern(203, 97, 1, 3);
    samples::write_tiff(dir.file("gray.tif"), pages);
    std::shared_ptr<const ImageFile> plain = open_image(dir.file("gray.tif"));
    auto held = std::make_shared<HeldPageImage>(plain, 0);
    const PageInfo& info = plain->page(0);
    for (int width : {101, 68, 51}) {
        auto shrink = [&](const ImageFile& image) {
            Resampler r(image.open_rows(0), info, 1, SourceWindow{0, 0, 203, 97}, width, 48);
            std::vector<uint8_t> all((size_t)width * 48);
            for (int y = 0; y < 48; ++y) r.next(&all[(size_t)width * y]);
            return all;
        };
        EXPECT_EQ(shrink(*held), shrink(*plain)) << width << " pixels wide";
    }
}
