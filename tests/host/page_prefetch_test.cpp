// Pages decoded ahead: the rows a job reads through the handed-out pages are
// those of the files, damage fails the page it is in with the decoder's own
// message, and readers closed early or a job ended early leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_util.h"
#include "job/page_prefetch.h"
#include "layout/layout.h"
#include "tools/sample_images.h"

using namespace lucentra;
using test::pattern;
using test::write_png;

namespace {

// Every row of a page, through the job's hands: its first reader.
std::vector<uint8_t> rows_of(const JobPage& page) { return test::read_page(*page.image, page.page); }

class PagePrefetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three TIFF pages of different sizes and models, then two PNG files.
        std::vector<samples::TiffPage> tiff(3);
        tiff[0].raster = pattern(120, 90, 1, 1);
        tiff[1].raster = pattern(64, 200, 3, 2);
        tiff[1].photometric = 2;
        tiff[1].compression = 5;
        tiff[2].raster = pattern(333, 17, 1, 3);
        samples::write_tiff(dir_.file("three.tif"), tiff);
        std::shared_ptr<const ImageFile> three = open_image(dir_.file("three.tif"));
        for (int p = 0; p < 3; ++p) pages_.push_back(JobPage{three, p, "three.tif page " + std::to_string(p + 1)});
        for (int k = 0; k < 2; ++k) {
            std::string path = write_png(dir_, "p" + std::to_string(k) + ".png", pattern(150, 400, 3, 10 + k));
            pages_.push_back(JobPage{open_image(path), 0, path});
        }
        // The same page twice in a row, as copies print it.
        pages_.push_back(pages_.back());
    }

    test::TempDir dir_;
    std::vector<JobPage> pages_;
};

TEST_F(PagePrefetchTest, EveryPageReadsAsItsFileWhetherDecodedAheadOrNot) {
    PagePrefetch prefetch;
    for (size_t i = 0; i < pages_.size(); ++i) {
        const JobPage* after = i + 1 < pages_.size() ? &pages_[i + 1] : nullptr;
        JobPage handed = prefetch.hand_out(pages_[i], after);
        EXPECT_EQ(handed.page, pages_[i].page);
        EXPECT_EQ(handed.label, pages_[i].label);
        ASSERT_EQ(handed.image->page_count(), pages_[i].image->page_count());
        EXPECT_EQ(handed.image->page(handed.page).width, pages_[i].image->page(pages_[i].page).width);
        const std::vector<uint8_t> want = test::read_page(*pages_[i].image, pages_[i].page);
        EXPECT_EQ(rows_of(handed), want) << pages_[i].label;
        // A second pass over the page (a palette survey, say) decodes afresh.
        EXPECT_EQ(rows_of(handed), want) << pages_[i].label << ", second reader";
    }
}

TEST_F(PagePrefetchTest, ReadersClosedEarlyAndAJobEndingMidwayLeaveTheOtherPagesWhole) {
    {
        PagePrefetch prefetch;
        // Page 1 read halfway, then closed (a cropped page, a failed pull): page 2
        // is decoded ahead all the same and reads whole.
        JobPage first = prefetch.hand_out(pages_[3], &pages_[4]);
        {
            auto reader = first.image->open_rows(0);
            std::vector<uint8_t> row(first.image->page(0).row_bytes());
            for (int y = 0; y < 200; ++y) reader->read(row.data());
        }
        JobPage second = prefetch.hand_out(pages_[4], &pages_[5]);
        {
            // Closed after a few rows while the rows ahead are still coming.
            auto reader = second.image->open_rows(0);
            std::vector<uint8_t> row(second.image->page(0).row_bytes());
            reader->read(row.data());
        }
        // A page other than the one decoded ahead drops it and decodes itself.
        JobPage other = prefetch.hand_out(pages_[0], &pages_[1]);
        EXPECT_EQ(rows_of(other), test::read_page(*pages_[0].image, 0));
        // The prefetch ends with page 2 of the TIFF being decoded ahead.
    }
    // Pages handed out by an ended prefetch still read (they decode themselves).
    JobPage late;
    {
        PagePrefetch prefetch;
        late = prefetch.hand_out(pages_[1], &pages_[2]);
    }
    EXPECT_EQ(rows_of(late), test::read_page(*pages_[1].image, 1));
}

TEST_F(PagePrefetchTest, DamageFailsItsOwnPageWithTheDecodersMessageAtTheSameRow) {
    // The second page's data ends three quarters of the way.
    std::string cut = write_png(dir_, "cut.png", pattern(200, 300, 3, 7));
    auto bytes = samples::read_bytes(cut);
    bytes.resize(bytes.size() * 3 / 4);
    samples::write_bytes(cut, bytes);
    JobPage damaged{open_image(cut), 0, "cut.png"};

    // Without the prefetch: the rows that decode, then the message.
    std::string message;
    int good_rows = 0;
    std::vector<uint8_t> direct;
    {
        auto reader = damaged.image->open_rows(0);
        std::vector<uint8_t> row(damaged.image->page(0).row_bytes());
        try {
            for (;; ++good_rows) {
                reader->read(row.data());
                direct.insert(direct.end(), row.begin(), row.end());
            }
        } catch (const DecodeError& e) {
            message = e.what();
        }
    }
    ASSERT_FALSE(message.empty());

    PagePrefetch prefetch;
    JobPage first = prefetch.hand_out(pages_[3], &damaged);
    EXPECT_EQ(rows_of(first), test::read_page(*pages_[3].image, 0));
    JobPage second = prefetch.hand_out(damaged, nullptr);
    auto reader = second.image->open_rows(0);
    std::vector<uint8_t> row(second.image->page(0).row_bytes()), got;
    int rows = 0;
    try {
        for (;; ++rows) {
            reader->read(row.data());
            got.insert(got.end(), row.begin(), row.end());
        }
    } catch (const DecodeError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(rows, good_rows);
    EXPECT_EQ(got, direct);
}

TEST_F(PagePrefetchTest, LayoutPagesAndLonePagesAreHandedOutAsTheyAre) {
    PagePrefetch prefetch;
    JobPage layout = pages_[0];
    layout.layout = std::make_shared<LayoutPage>();
    EXPECT_EQ(prefetch.hand_out(layout, &pages_[1]).image, layout.image);
    EXPECT_EQ(prefetch.hand_out(pages_[3], nullptr).image, pages_[3].image);
    // Too large to decode ahead: printed as it comes, rows unchanged.
    PagePrefetch small(1000);
    JobPage first = small.hand_out(pages_[3], &pages_[4]);
    EXPECT_EQ(rows_of(first), test::read_page(*pages_[3].image, 0));
    EXPECT_EQ(rows_of(small.hand_out(pages_[4], nullptr)), test::read_page(*pages_[4].image, 0));
}

}  // namespace
