// Regions found in a page's pixels: a page drawn with a paragraph of "text"
// (black strokes), a colour photo and a gray photo, decoded from a real PNG.
#include <gtest/gtest.h>

#include <cmath>

#include "decode/image.h"
#include "host_test_util.h"
#include "layout/auto_layout.h"
#include "layout/region_classes.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;

namespace {

constexpr int kDpi = 100;  // cells of 5 pixels

void fill(samples::Raster& r, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = r.row(y) + (size_t)x * 3;
            p[0] = red, p[1] = green, p[2] = blue;
        }
}

struct Rect {
    float x0, y0, x1, y1;
};

Rect bounds(const LayoutRegion& region) {
    Rect b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const EPOINT& p : region.polygon)
        b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y), b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
    return b;
}

std::shared_ptr<LayoutPage> layout_of(const samples::Raster& page, const TempDir& dir) {
    samples::PngOptions png;
    png.colour_type = 2;
    png.dpi = kDpi;
    samples::write_png(dir.file("page.png"), page, png);
    std::shared_ptr<const ImageFile> image = open_image(dir.file("page.png"));
    return find_layout(image, 0, "page 1");
}

}  // namespace

TEST(AutoLayout, FindsTextBlocksAndPhotosInReadingOrderWithTheirClasses) {
    TempDir dir;
    samples::Raster page(600, 800, 3, 8);
    std::fill(page.data.begin(), page.data.end(), 250);  // off-white paper
    // Six lines of "words": strokes 2 px wide, 8 px tall, 4 px apart; words
    // 40 px long with 10 px spaces; lines 14 px apart.
    for (int line = 0; line < 6; ++line)
        for (int word = 0; word < 8; ++word)
            for (int stroke = 0; stroke < 10; ++stroke) {
                const int x = 50 + word * 50 + stroke * 4, y = 60 + line * 14;
                fill(page, x, y, x + 2, y + 8, 10, 10, 10);
            }
    // A colour photo (a smooth gradient with a dark corner) below on the left,
    // a gray one on the right.
    for (int y = 300; y < 500; ++y)
        for (int x = 50; x < 300; ++x)
            fill(page, x, y, x + 1, y + 1, (uint8_t)(60 + (x - 50) / 2), (uint8_t)(180 - (y - 300) / 2), 120);
    fill(page, 50, 300, 90, 340, 20, 20, 20);
    for (int y = 320; y < 560; ++y)
        for (int x = 350; x < 550; ++x) {
            const uint8_t v = (uint8_t)(70 + ((x - 350) + (y - 320)) / 4);
            fill(page, x, y, x + 1, y + 1, v, v, v);
        }

    auto layout = layout_of(page, dir);
    std::string found;
    for (const LayoutRegion& r : layout->regions) {
        Rect b = bounds(r);
        found += r.label + " " + std::to_string(r.class_id) + ": " + std::to_string((int)b.x0) + "," +
                 std::to_string((int)b.y0) + " - " + std::to_string((int)b.x1) + "," + std::to_string((int)b.y1) + "\n";
    }
    ASSERT_EQ(layout->regions.size(), 3u) << found;
    const LayoutRegion& text = layout->regions[0];
    const LayoutRegion& colour = layout->regions[1];
    const LayoutRegion& gray = layout->regions[2];

    EXPECT_EQ(text.class_id, CID_LINE_ART);
    Rect t = bounds(text);  // the whole paragraph, within a cell
    EXPECT_LE(t.x0, 50.f);
    EXPECT_GE(t.x0, 45.f);
    EXPECT_LE(t.y0, 60.f);
    EXPECT_GE(t.y0, 55.f);
    EXPECT_GE(t.x1, 50 + 7 * 50 + 9 * 4 + 2.f);
    EXPECT_GE(t.y1, 60 + 5 * 14 + 8.f);
    EXPECT_LE(t.y1, 60 + 5 * 14 + 8 + 5.f);

    EXPECT_EQ(colour.class_id, CID_COLOUR_3102);  // dark corner included
    Rect c = bounds(colour);
    EXPECT_LE(c.x0, 50.f);
    EXPECT_LE(c.y0, 300.f);
    EXPECT_GE(c.x1, 300.f);
    EXPECT_GE(c.y1, 500.f);

    EXPECT_EQ(gray.class_id, CID_GRAY_PHOTO);
    Rect g = bounds(gray);
    EXPECT_LE(g.x0, 350.f);
    EXPECT_GE(g.x1, 550.f);
    EXPECT_GE(g.y1, 560.f);
    for (size_t i = 0; i < layout->regions.size(); ++i) EXPECT_EQ(layout->regions[i].number, (int)i + 1);
}

TEST(AutoLayout, BlankPaperAndSpecksOfDustHaveNoPhotos) {
    TempDir dir;
    samples::Raster page(300, 300, 3, 8);
    std::fill(page.data.begin(), page.data.end(), 245);
    EXPECT_TRUE(layout_of(page, dir)->regions.empty());
    // A few gray specks: at most ink, never photos.
    fill(page, 100, 100, 103, 103, 128, 128, 128);
    fill(page, 200, 40, 202, 42, 100, 100, 100);
    auto layout = layout_of(page, dir);
    for (const LayoutRegion& r : layout->regions) EXPECT_EQ(r.class_id, CID_LINE_ART);
}
