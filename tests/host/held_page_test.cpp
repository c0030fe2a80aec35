// A page decoded once for many readers: each reader gets the page's own rows
// from wherever it starts, damage fails every reader that reaches it with the
// decoder's message, and the other pages are read as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/held_page.h"
#include "host_test_util.h"
#include "tools/sample_images.h"

using namespace lucentra;
using test::pattern;

namespace {

// Rows [from, from + count) of a reader, passing over the rows above with skip().
std::vector<uint8_t> rows_from(const ImageFile& image, int page, int from, int count) {
    const size_t stride = image.page(page).row_bytes();
    std::vector<uint8_t> scratch(stride), all(stride * (size_t)count);
    auto reader = image.open_rows(page);
    reader->skip(from, scratch.data());
    for (int y = 0; y < count; ++y) reader->read(all.data() + stride * (size_t)y);
    return all;
}

// Decoded by the first reader, or ahead on a thread of its own while readers
// are opened and read.
class HeldPage : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(DecodedBy, HeldPage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ahead" : "FirstReader"; });

TEST_P(HeldPage, EveryReaderGetsThePagesRowsFromWhereverItStarts) {
    test::TempDir dir;
    std::vector<samples::TiffPage> pages(2);
    pages[0].raster = pattern(70, 50, 1, 1);
    pages[1].raster = pattern(90, 120, 3, 2);
    pages[1].photometric = 2;
    samples::write_tiff(dir.file("two.tif"), pages);
    std::shared_ptr<const ImageFile> plain = open_image(dir.file("two.tif"));
    HeldPageImage held(plain, 1);
    if (GetParam()) held.decode_ahead();
    ASSERT_EQ(held.page_count(), 2);
    EXPECT_EQ(held.page(1).width, 90);
    const std::vector<uint8_t> whole = test::read_page(*plain, 1);
    const size_t stride = plain->page(1).row_bytes();
    EXPECT_EQ(test::read_page(held, 1), whole);
    for (auto [from, count] : {std::pair{0, 120}, {37, 10}, {119, 1}, {5, 0}}) {
        std::vector<uint8_t> want(whole.begin() + stride * from, whole.begin() + stride * (from + count));
        EXPECT_EQ(rows_from(held, 1, from, count), want) << "from row " << from;
        EXPECT_EQ(rows_from(*plain, 1, from, count), want) << "the decoder's own skip, from row " << from;
    }
    // The page not held is decoded as before.
    EXPECT_EQ(test::read_page(held, 0), test::read_page(*plain, 0));
    // A reader may not read or skip past the last row.
    auto reader = held.open_rows(1);
    std::vector<uint8_t> row(stride);
    reader->skip(120, row.data());
    EXPECT_THROW(reader->read(row.data()), DecodeError);
}

TEST_P(HeldPage, DamageFailsEveryReaderThatReachesItWithTheDecodersMessage) {
    test::TempDir dir;
    std::string cut = dir.file("cut.png");
    samples::PngOptions o;
    o.colour_type = 2;
    samples::write_png(cut, pattern(200, 300, 3, 7), o);
    auto bytes = samples::read_bytes(cut);
    bytes.resize(bytes.size() * 3 / 4);
    samples::write_bytes(cut, bytes);
    std::shared_ptr<const ImageFile> plain = open_image(cut);

    // The decoder alone: the rows that decode, then its message.
    std::string message;
    int good = 0;
    {
        auto reader = plain->open_rows(0);
        std::vector<uint8_t> row(plain->page(0).row_bytes());
        try {
            for (;; ++good) reader->read(row.data());
        } catch (const DecodeError& e) {
            message = e.what();
        }
    }
    ASSERT_FALSE(message.empty());

    HeldPageImage held(plain, 0);
    if (GetParam()) held.decode_ahead();
    const size_t stride = plain->page(0).row_bytes();
    std::vector<uint8_t> row(stride);
    for (int reader_number = 0; reader_number < 2; ++reader_number) {
        auto reader = held.open_rows(0);
        int rows = 0;
        try {
            for (;; ++rows) reader->read(row.data());
        } catch (const DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(rows, good);
    }
    // Skipping over the damage fails too.
    auto reader = held.open_rows(0);
    try {
        reader->skip(good + 1, row.data());
        ADD_FAILURE() << "skipped over damaged rows";
    } catch (const DecodeError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

}  // namespace
