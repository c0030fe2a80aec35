/*
 * Tests opening images: each failure throws a DecodeError that names the path and the reason, and
 * a resolution read from the file is ignored when it is implausible, in favour of the caller's
 * fallback. TurnedImage presents a page turned a quarter counter-clockwise, and its row reader
 * throws once it runs past the last row.
 */
#include <gtest/gtest.h>

#include "decode/image.h"
#include "decode/turned_image.h"
#include "host_test_util.h"
#include "tools/sample_images.h"

using namespace lucentra;
using test::TempDir;

// Each case covers a different failure: no file, no bytes, unknown content, and a directory.
TEST(OpenImage, UnreadableInputsSayWhy) {
    TempDir dir;
    samples::write_bytes(dir.file("empty.png"), {});
    samples::write_bytes(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.file("missing.png"), "cannot open: No such file or directory"},
        {dir.file("empty.png"), "the file is empty"},
        {dir.file("text.png"), "not an image lucentra reads (PNG, TIFF, JPEG or PNM)"},
        {dir.path(), "is a folder, not an image"},
    };
    for (const Case& c : cases) {
        try {
            // The call must throw; if it returns, the case fails.
            open_image(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), c.path + ": " + c.says);
        }
    }
}

// A PNG at 1 dpi stores about 39 pixels per metre. That value is refused, so xres falls back to
// the 240 given in the options, and res_from_file records that the file's value was not used.
TEST(OpenImage, ResolutionFromFileIsBelievedOnlyInASaneRange) {
    TempDir dir;
    samples::Raster r(2, 2, 1, 8);
    samples::PngOptions o;
    o.dpi = 1;  // a pHYs of 39 pixels per metre: surely not meant
    samples::write_png(dir.file("odd.png"), r, o);
    DecodeOptions options;
    options.fallback_dpi = 240;
    auto image = open_image(dir.file("odd.png"), options);
    EXPECT_EQ(image->page(0).xres, 240);
    EXPECT_FALSE(image->page(0).res_from_file);
}

// Each pixel encodes its position: red is 10x+y, green x and blue y. Turned pixel (tx, ty) comes
// from scan pixel (2-ty, tx); turned (0,0) is scan (2,0), with red 20.
TEST(OpenImage, ATurnedPageHasItsTopAtTheLeft) {
    TempDir dir;
    // 3 x 2 RGB at 200 x 100 dpi, each pixel its own colour.
    samples::Raster r(3, 2, 3, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = r.row(y) + 3 * x;
            p[0] = (uint8_t)(10 * x + y), p[1] = (uint8_t)x, p[2] = (uint8_t)y;
        }
    samples::PngOptions o;
    o.colour_type = 2;
    o.dpi = 200;
    samples::write_png(dir.file("three.png"), r, o);
    std::shared_ptr<const ImageFile> image = open_image(dir.file("three.png"));
    TurnedImage turned(image);
    const PageInfo& page = turned.page(0);
    EXPECT_EQ(page.width, 2);
    EXPECT_EQ(page.height, 3);
    EXPECT_EQ(page.channels, 3);
    // Turned a quarter counter-clockwise: row r is the scan's column 2 - r, top first.
    std::vector<uint8_t> rows = test::read_page(turned);
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            // Turned rows are packed with no padding: two pixels of three bytes each, six bytes
            // per row.
            const uint8_t* p = rows.data() + (size_t)(ty * 2 + tx) * 3;
            EXPECT_EQ(p[0], 10 * (2 - ty) + tx) << tx << "," << ty;
            EXPECT_EQ(p[1], 2 - ty);
            EXPECT_EQ(p[2], tx);
        }
    auto reader = turned.open_rows(0);
    std::vector<uint8_t> row(6);
    // The turned page has three rows, so a fourth read throws.
    for (int i = 0; i < 3; ++i) reader->read(row.data());
    EXPECT_THROW(reader->read(row.data()), DecodeError);
}
