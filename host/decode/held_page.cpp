#include "decode/held_page.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace lucentra {

struct HeldPageImage::Rows {
    std::vector<uint8_t> pixels;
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
        return rows_->pixels.data() + rows_->stride * (size_t)next_++;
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
    int height_, next_ = 0;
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
            rows->pixels.resize(stride * (size_t)info.height);
        } catch (const std::bad_alloc&) {
            return image_->open_rows(index);  // decoded by each reader, as without holding
        }
        try {
            auto reader = image_->open_rows(index);
            for (; rows->decoded < info.height; ++rows->decoded)
                reader->read(rows->pixels.data() + stride * (size_t)rows->decoded);
        } catch (const DecodeError& e) {
            rows->error = e.what();
        }
        rows_ = std::move(rows);
    }
    return std::make_unique<HeldReader>(rows_, info.height, path_);
}

}  // namespace lucentra
