#include "decode/held_page.h"

#include "decode/page_mapping.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace lucentra {

struct HeldPageImage::Rows {
    std::unique_ptr<PageMapping> pixels;
    size_t stride = 0;
    int height = 0;

    // Rows [0, decoded) are in `pixels`. Once `finished`, no more will come and
    // `error` says why row `decoded` did not decode, if it did not. Both are
    // published with release stores, so a reader that sees a row ready reads
    // it without taking the lock.
    std::atomic<int> decoded{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};  // the rows are no longer wanted
    std::string error;
    std::mutex mutex;
    std::condition_variable more;

    // Decodes the page into `pixels`, telling waiting readers of every row.
    void decode(const ImageFile& image, int page) {
        std::string failure;
        try {
            auto reader = image.open_rows(page);
            for (int y = 0; y < height; ++y) {
                if (cancel.load(std::memory_order_relaxed)) {
                    failure = image.path() + ": the page was closed before it was decoded";
                    break;
                }
                reader->read(pixels->data() + stride * (size_t)y);
                decoded.store(y + 1, std::memory_order_release);
                // Through the lock, so that a reader between its test and its
                // wait does not miss the news.
                { std::lock_guard<std::mutex> lock(mutex); }
                more.notify_all();
            }
        } catch (const std::bad_alloc&) {
            failure = image.path() + ": out of memory";
        } catch (const std::exception& e) {
            failure = e.what();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = failure;
            finished.store(true, std::memory_order_release);
        }
        more.notify_all();
    }

    // Whether row `row` decoded, waiting for it while it may still come.
    bool ready(int row) {
        if (decoded.load(std::memory_order_acquire) > row) return true;
        std::unique_lock<std::mutex> lock(mutex);
        more.wait(lock, [&] { return decoded.load(std::memory_order_acquire) > row || finished.load(); });
        return decoded.load(std::memory_order_acquire) > row;
    }

    std::string why() {
        std::lock_guard<std::mutex> lock(mutex);
        return error;
    }
};

namespace {

class HeldReader : public RowReader {
public:
    HeldReader(std::shared_ptr<HeldPageImage::Rows> rows, std::string path)
        : rows_(std::move(rows)), path_(std::move(path)) {}

    void read(uint8_t* out) override { memcpy(out, read_view(nullptr), rows_->stride); }

    // Regions of a held page read their rows where they are: a page cut into a
    // grid of thousands of regions would otherwise copy every whole row once
    // per region across it.
    const uint8_t* read_view(uint8_t*) override {
        if (next_ >= rows_->height) throw DecodeError(path_ + ": read past the last row");
        if (!rows_->ready(next_)) throw DecodeError(rows_->why());
        const uint8_t* row = rows_->pixels->data() + rows_->stride * (size_t)next_++;
        // A small region reads a short piece of rows a whole page row apart, a
        // stride the processor does not guess: ask for a later row's piece now,
        // so it is in the cache when its turn comes.
        if (want_bytes_ && next_ + kAhead < rows_->decoded.load(std::memory_order_acquire)) {
            const uint8_t* later = row + rows_->stride * kAhead + want_offset_;
            for (size_t at = 0; at < want_bytes_; at += 64) __builtin_prefetch(later + at);
            __builtin_prefetch(later + want_bytes_ - 1);
        }
        return row;
    }

    bool holds_rows() const override { return true; }

    void will_want(size_t offset, size_t bytes) override {
        // Beyond a few cache lines a row is read far enough for the processor's
        // own prefetching to follow.
        if (offset >= rows_->stride || bytes == 0 || bytes > 512) return;
        want_offset_ = offset;
        want_bytes_ = std::min(bytes, rows_->stride - offset);
    }

    void skip(int rows, uint8_t*) override {
        if (rows <= 0) return;
        // Skipping over a row that did not decode fails there, as reading would.
        if (!rows_->ready(next_ + rows - 1)) {
            next_ = rows_->decoded.load(std::memory_order_acquire);
            const std::string why = rows_->why();
            throw DecodeError(why.empty() ? path_ + ": read past the last row" : why);
        }
        next_ += rows;
    }

private:
    static constexpr int kAhead = 4;
    std::shared_ptr<HeldPageImage::Rows> rows_;
    int next_ = 0;
    size_t want_offset_ = 0, want_bytes_ = 0;
    std::string path_;
};

}  // namespace

HeldPageImage::HeldPageImage(std::shared_ptr<const ImageFile> image, int page, size_t max_bytes)
    : ImageFile(image->path(), DecodeOptions{}), image_(std::move(image)), page_(page), max_bytes_(max_bytes) {
    for (int i = 0; i < image_->page_count(); ++i) pages_.push_back(image_->page(i));
}

HeldPageImage::~HeldPageImage() {
    if (!thread_.joinable()) return;
    rows_->cancel.store(true);
    thread_.join();
}

std::shared_ptr<HeldPageImage::Rows> HeldPageImage::make_rows() const {
    if (page_ < 0 || page_ >= page_count()) return nullptr;
    const PageInfo& info = page(page_);
    const size_t stride = info.row_bytes();
    if (info.height <= 0 || stride == 0 || stride > max_bytes_ / (size_t)info.height) return nullptr;
    try {
        auto rows = std::make_shared<Rows>();
        rows->stride = stride;
        rows->height = info.height;
        // Readers get rows where they are: room after the last one.
        const size_t bytes = stride * (size_t)info.height;
        rows->pixels = std::make_unique<PageMapping>(bytes + RowReader::kRowSlack);
        return rows;
    } catch (const std::bad_alloc&) {
        return nullptr;  // decoded by each reader, as without holding
    }
}

void HeldPageImage::decode_ahead() {
    if (rows_ || thread_.joinable()) return;
    auto rows = make_rows();
    if (!rows) return;
    try {
        thread_ = std::thread([rows, image = image_, page = page_] { rows->decode(*image, page); });
    } catch (const std::system_error&) {
        return;  // decoded by the first reader instead
    }
    rows_ = std::move(rows);
}

std::unique_ptr<RowReader> HeldPageImage::open_rows(int index) const {
    if (index != page_) return image_->open_rows(index);
    if (!rows_) {
        auto rows = make_rows();
        if (!rows) return image_->open_rows(index);
        rows->decode(*image_, page_);
        rows_ = std::move(rows);
    }
    return std::make_unique<HeldReader>(rows_, path_);
}

}  // namespace lucentra
