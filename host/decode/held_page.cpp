#include "decode/held_page.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace lucentra {

struct HeldPageImage::Rows {
    static constexpr size_t kRowSlack = 4;
    // Not cleared first: every row a reader may see is decoded into it.
    std::unique_ptr<uint8_t[]> pixels;
    size_t stride = 0;
    int decoded = 0;    // rows that decoded
    std::string error;  // why row `decoded` did not, if it did not
};

namespace {

class HeldReader : public RowReader {
public:
    HeldReader(std::shared_ptr<HeldPageImage::Rows> rows, int height, std::string path)
        : rows_(std::move(rows)), height_(height), path_(std::move(path)) {}

    void read(uint8_t* out) override { memcpy(out, read_view(nullptr), rows_->stride); }

    // Regions of a held page read their rows where they are: a page cut into a
    // grid of thousands of regions would otherwise copy every whole row once
    // per region across it.
    const uint8_t* read_view(uint8_t*) override {
        if (next_ >= height_) throw DecodeError(path_ + ": read past the last row");
        if (next_ >= rows_->decoded) throw DecodeError(rows_->error);
        const uint8_t* row = rows_->pixels.get() + rows_->stride * (size_t)next_++;
        // A small region reads a short piece of rows a whole page row apart, a
        // stride the processor does not guess: ask for a later row's piece now,
        // so it is in the cache when its turn comes.
        if (want_bytes_ && next_ + kAhead < rows_->decoded) {
            const uint8_t* later = row + rows_->stride * kAhead + want_offset_;
            for (size_t at = 0; at < want_bytes_; at += 64) __builtin_prefetch(later + at);
            __builtin_prefetch(later + want_bytes_ - 1);
        }
        return row;
    }

    void will_want(size_t offset, size_t bytes) override {
        // Beyond a few cache lines a row is read far enough for the processor's
        // own prefetching to follow.
        if (offset >= rows_->stride || bytes == 0 || bytes > 512) return;
        want_offset_ = offset;
        want_bytes_ = std::min(bytes, rows_->stride - offset);
    }

    void skip(int rows, uint8_t*) override {
        // Skipping over a row that did not decode fails there, as reading would.
        if (next_ + rows > rows_->decoded) {
            next_ = rows_->decoded;
            throw DecodeError(rows_->error.empty() ? path_ + ": read past the last row" : rows_->error);
        }
        next_ += rows;
    }

private:
    std::shared_ptr<HeldPageImage::Rows> rows_;
    static constexpr int kAhead = 4;
    int height_, next_ = 0;
    size_t want_offset_ = 0, want_bytes_ = 0;
    std::string path_;
};

}  // namespace

HeldPageImage::HeldPageImage(std::shared_ptr<const ImageFile> image, int page, size_t max_bytes)
    : ImageFile(image->path(), DecodeOptions{}), image_(std::move(image)), page_(page), max_bytes_(max_bytes) {
    for (int i = 0; i < image_->page_count(); ++i) pages_.push_back(image_->page(i));
}

std::unique_ptr<RowReader> HeldPageImage::open_rows(int index) const {
    const PageInfo& info = page(index);
    const size_t stride = info.row_bytes();
    if (index != page_ || info.height <= 0 || stride == 0 || stride > max_bytes_ / (size_t)info.height)
        return image_->open_rows(index);
    if (!rows_) {
        auto rows = std::make_shared<Rows>();
        rows->stride = stride;
        try {
            // Readers get rows where they are, and the resampler reads a
            // 32-bit word at a pixel: the last row's last pixel needs three
            // bytes after it.
            const size_t bytes = stride * (size_t)info.height;
            rows->pixels.reset(new uint8_t[bytes + Rows::kRowSlack]);
            memset(rows->pixels.get() + bytes, 0, Rows::kRowSlack);
        } catch (const std::bad_alloc&) {
            return image_->open_rows(index);  // decoded by each reader, as without holding
        }
        try {
            auto reader = image_->open_rows(index);
            for (; rows->decoded < info.height; ++rows->decoded)
                reader->read(rows->pixels.get() + stride * (size_t)rows->decoded);
        } catch (const DecodeError& e) {
            rows->error = e.what();
        }
        rows_ = std::move(rows);
    }
    return std::make_unique<HeldReader>(rows_, info.height, path_);
}

}  // namespace lucentra
