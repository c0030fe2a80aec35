/*
 * Tests the PNM reader on files written by the sample writer. Each of the six P kinds is opened
 * and checked for its channel count, bilevel flag, default resolution and decoded rows. Broken
 * files must throw one DecodeError, either at open or while the rows are read.
 */
#include <gtest/gtest.h>

#include "decode/image.h"
#include "host_test_util.h"
#include "tools/sample_images.h"

using namespace lucentra;
using samples::Raster;
using test::TempDir;

TEST(PnmDecoder, AllSixKinds) {
    TempDir dir;
    Raster bits(10, 2, 1, 1);
    bits.data = {0b10000000, 0b01000000, 0b11111111, 0b11000000};  // 1 is black
    // Ten pixels by two rows, with a set bit decoding to 0. In row 0 only pixels 0 and 9 have
    // their bit set, so they are 0 and the rest 255; row 1 is all set bits, so all 0.
    std::vector<uint8_t> bits_rows = {0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Raster gray(3, 1, 1, 8);
    gray.data = {0, 7, 15};  // maxval 15
    Raster rgb(2, 1, 3, 8);
    rgb.data = {1, 2, 3, 253, 254, 255};
    Raster deep(2, 1, 1, 16);
    deep.data = {0xFF, 0xFF, 0x80, 0x00};  // maxval 65535

    struct Case {
        int kind;
        const Raster& raster;
        unsigned maxval;
        int channels;
        bool bilevel;
        // Expected bytes at 8 bits per sample. A sample of 7 at maxval 15 scales to 7*255/15 =
        // 119, and 0x8000 at maxval 65535 comes out as 128.
        std::vector<uint8_t> rows;
    } cases[] = {
        {1, bits, 1, 1, true, bits_rows},     {4, bits, 1, 1, true, bits_rows},
        {2, gray, 15, 1, false, {0, 119, 255}}, {5, gray, 15, 1, false, {0, 119, 255}},
        {3, rgb, 255, 3, false, rgb.data},    {6, rgb, 255, 3, false, rgb.data},
        {5, deep, 65535, 1, false, {255, 128}}, {2, deep, 65535, 1, false, {255, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("P" + std::to_string(c.kind) + " maxval " + std::to_string(c.maxval));
        samples::write_pnm(dir.file("a.pnm"), c.raster, c.kind, c.maxval);
        auto image = open_image(dir.file("a.pnm"));
        EXPECT_EQ(image->page(0).channels, c.channels);
        EXPECT_EQ(image->page(0).bilevel, c.bilevel);
        EXPECT_EQ(image->page(0).xres, 300);  // PNM carries no resolution
        EXPECT_EQ(test::read_page(*image), c.rows);
    }
}

TEST(PnmDecoder, BrokenFilesGiveOneClearError) {
    TempDir dir;
    struct Case {
        const char* bytes;
        bool at_open;
        const char* says;
    } cases[] = {
        {"P5\n100000 100000\n255\n", true, "too large"},
        {"P6\n0 5\n255\n", true, "no pixels"},
        {"P5\n4 4\n0\n", true, "maxval"},
        {"P5\n4 x\n255\n", true, "malformed"},
        // Data too short for the header's pixels is refused before any row.
        {"P5\n4 4\n255\nabcdefgh", true, "too short for its 4 x 4 pixels (19 bytes; such a page needs at least 27)"},
        {"P2\n2 2\n255\n1 2 3", true, "too short"},
        {"P6\n17000 17000\n255\n", true, "too short"},
        {"P1\n3 2\n0101", true, "too short"},
        {"P2\n2 2\n255\n1 2 3 ", false, "truncated"},
        {"P3\n1 1\n255\n1 2 x", false, "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string path = dir.file("b.pnm");
        std::string text = c.bytes;
        samples::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        std::string message;
        // Set only once open_image returns, so it shows whether the error came at open or from
        // read_page.
        bool opened = false;
        try {
            auto image = open_image(path);
            opened = true;
            test::read_page(*image);
        } catch (const DecodeError& e) {
            message = e.what();
        }
        // Errors marked at_open must come before any row is read; the others must come while the
        // rows are read.
        EXPECT_EQ(opened, !c.at_open);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // Every message begins with the file's path and ": ".
        EXPECT_EQ(message.find(path + ": "), 0u) << message;
    }
}
