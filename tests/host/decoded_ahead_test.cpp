// A page decoded on a thread of its own: the rows come out as the decoder
// gives them, whatever the batch and however they are asked for; damage
// fails at the same row with the decoder's own message; a reader closed
// midway stops its thread; a store that resamples a large page produces the
// same lines as resampling the decoder's rows directly, and reads a reader
// that must stay on the job's thread (a live scan) there.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decode/decoded_ahead.h"
#include "host_test_util.h"
#include "kel/errlog.h"
#include "store/image_store.h"
#include "tools/sample_images.h"

using namespace lucentra;
using test::pattern;
using test::write_png;

namespace {

// A file's page whose readers note the threads they are read on, and may say
// that they must be read on the thread that opened them.
class ThreadNotingImage : public ImageFile {
public:
    ThreadNotingImage(std::shared_ptr<const ImageFile> file, bool any_thread)
        : ImageFile(file->path(), DecodeOptions{}), file_(std::move(file)), any_thread_(any_thread) {
        pages_.push_back(file_->page(0));
    }
    std::unique_ptr<RowReader> open_rows(int index) const override {
        return std::make_unique<Reader>(file_->open_rows(index), any_thread_, &threads_);
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    class Reader : public RowReader {
    public:
        Reader(std::unique_ptr<RowReader> rows, bool any_thread, std::set<std::thread::id>* threads)
            : rows_(std::move(rows)), any_thread_(any_thread), threads_(threads) {}
        void read(uint8_t* out) override {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                threads_->insert(std::this_thread::get_id());
            }
            rows_->read(out);
        }
        bool reads_on_any_thread() const override { return any_thread_; }

    private:
        std::unique_ptr<RowReader> rows_;
        bool any_thread_;
        std::set<std::thread::id>* threads_;
    };
    std::shared_ptr<const ImageFile> file_;
    bool any_thread_;
    static inline std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
};

// Every line of `image` resampled to `w` x `h` 8-bit gray by a store, as the
// destination pulls them.
std::vector<uint8_t> pull_resampled(std::shared_ptr<const ImageFile> image, int w, int h) {
    auto form = std::make_unique<EBITMAP>();
    initialize_ebitmap(w, h, 8, 300, form.get());
    form->SetPadLine(PAD_DWORD);
    StoreSource source;
    source.image = image;
    source.window = {0, 0, (double)image->page(0).width, (double)image->page(0).height};
    ImageStore store(source, StoreForm::of(*form));
    EBITMAP_PSTRIP strip(form.get());
    strip.SetHeight(1);
    std::vector<uint8_t> line(strip.GetBytesPerLine()), all;
    strip.SetLine(line.data());
    EXPECT_EQ(store.Setup(), KEL_OK) << store.error();
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(store.Pull(&strip), y + 1 < h ? KEL_MORE : KEL_DONE) << y;
        all.insert(all.end(), line.begin(), line.begin() + w);
    }
    EXPECT_EQ(store.Done(), KEL_OK);
    return all;
}

std::unique_ptr<RowReader> ahead_of(const ImageFile& image) {
    const PageInfo& page = image.page(0);
    return decode_ahead(image.open_rows(0), page.height, page.row_bytes(), image.path());
}

// Rows until the reader fails (the message in `error`) or `rows` were read,
// asked for by read and read_view in turns.
std::vector<uint8_t> rows_until_failure(RowReader& reader, int rows, size_t row_bytes, std::string* error) {
    std::vector<uint8_t> got, scratch(row_bytes + RowReader::kRowSlack);
    try {
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = scratch.data();
            if (y % 3 == 0)
                row = reader.read_view(scratch.data());
            else
                reader.read(scratch.data());
            got.insert(got.end(), row, row + row_bytes);
        }
    } catch (const DecodeError& e) {
        *error = e.what();
    }
    return got;
}

}  // namespace

TEST(DecodedAhead, RowsComeOutAsTheDecoderGivesThem) {
    test::TempDir dir;
    // Batches of 64 rows with a part batch at the end, of a few rows, and of
    // one row (a row over 128 kB).
    struct Case {
        int width, height, channels;
    } cases[] = {{150, 1000, 3}, {3, 130, 1}, {20000, 40, 1}, {65000, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto image = open_image(write_png(dir, "p.png", pattern(c.width, c.height, c.channels, c.height)));
        const size_t row_bytes = image->page(0).row_bytes();
        auto reader = ahead_of(*image);
        std::string error;
        EXPECT_EQ(rows_until_failure(*reader, c.height, row_bytes, &error), test::read_page(*image));
        EXPECT_EQ(error, "");
        std::vector<uint8_t> row(row_bytes);
        EXPECT_THROW(reader->read(row.data()), DecodeError) << "read past the last row";
    }
}

TEST(DecodedAhead, DamageFailsAtTheSameRowWithTheDecodersMessage) {
    test::TempDir dir;
    samples::Raster r(400, 900, 3, 8);
    uint32_t state = 99;  // xorshift: incompressible, so the cut falls mid-image
    for (auto& v : r.data) state ^= state << 13, state ^= state >> 17, state ^= state << 5, v = (uint8_t)state;
    const std::string path = write_png(dir, "cut.png", r);
    auto bytes = samples::read_bytes(path);
    bytes.resize(bytes.size() * 3 / 5);
    samples::write_bytes(path, bytes);
    auto image = open_image(path);
    const size_t row_bytes = image->page(0).row_bytes();

    std::string direct_error, ahead_error;
    auto direct_reader = image->open_rows(0);
    const std::vector<uint8_t> direct = rows_until_failure(*direct_reader, 900, row_bytes, &direct_error);
    ASSERT_NE(direct_error, "");
    ASSERT_GT(direct.size(), 0u);

    auto reader = ahead_of(*image);
    EXPECT_EQ(rows_until_failure(*reader, 900, row_bytes, &ahead_error), direct);
    EXPECT_EQ(ahead_error, direct_error);
    std::vector<uint8_t> row(row_bytes);
    EXPECT_THROW(reader->read(row.data()), DecodeError) << "and every read after it";
}

TEST(DecodedAhead, AReaderClosedMidwayStopsItsThread) {
    test::TempDir dir;
    auto image = open_image(write_png(dir, "big.png", pattern(2000, 3000, 3, 5)));
    const size_t row_bytes = image->page(0).row_bytes();
    const std::vector<uint8_t> whole = test::read_page(*image);
    for (int rows : {0, 1, 64, 65, 700}) {
        SCOPED_TRACE(rows);
        auto reader = ahead_of(*image);
        std::string error;
        const std::vector<uint8_t> got = rows_until_failure(*reader, rows, row_bytes, &error);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "the rows before the close";
        reader.reset();  // returns once the thread has stopped, with batches still ahead
    }
}

TEST(DecodedAhead, AStoreResamplingALargePageMakesTheSameLines) {
    test::TempDir dir;
    // 2.9 MB of gray rows, shrunk to a third and stretched: decoded ahead.
    std::shared_ptr<const ImageFile> image = open_image(write_png(dir, "gray.png", pattern(1500, 2000, 1, 9)));
    const PageInfo& page = image->page(0);
    const SourceWindow window{0, 0, (double)page.width, (double)page.height};
    for (auto [w, h] : {std::pair{500, 700}, std::pair{1600, 2100}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Resampler plain(image->open_rows(0), page, 1, window, w, h);
        std::vector<uint8_t> want((size_t)w * h);
        for (int y = 0; y < h; ++y) plain.next(want.data() + (size_t)y * w);
        EXPECT_EQ(pull_resampled(image, w, h), want);
    }
}

TEST(DecodedAhead, AReaderThatMustStayOnItsThreadIsReadThere) {
    test::TempDir dir;
    std::shared_ptr<const ImageFile> file = open_image(write_png(dir, "gray.png", pattern(1500, 2000, 1, 4)));
    auto anywhere = std::make_shared<ThreadNotingImage>(file, true);
    auto here = std::make_shared<ThreadNotingImage>(file, false);
    const std::vector<uint8_t> ahead = pull_resampled(anywhere, 500, 700);
    EXPECT_EQ(pull_resampled(here, 500, 700), ahead);
    EXPECT_EQ(here->threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(anywhere->threads().count(std::this_thread::get_id()), 0u) << "decoded on a thread of its own";
}
