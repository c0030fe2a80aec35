/*
 * Rotates each page of an image a quarter turn. TurnedImage copies the page descriptions with
 * width and height, and x and y resolution, swapped; open_rows wraps the inner page's reader in a
 * TurnedRows. On its first read, TurnedRows pulls every source row into one buffer and drops the
 * source. Each call then copies one source column out as a row, starting from the rightmost
 * column.
 */
#include "decode/turned_image.h"

#include <cstring>
#include <vector>

namespace lucentra {
namespace {

class TurnedRows : public RowReader {
public:
    // Sizes are those of the unturned source page: each turned row is height_ pixels long, and
    // there are width_ of them.
    TurnedRows(std::unique_ptr<RowReader> source, const PageInfo& page)
        : source_(std::move(source)), width_(page.width), height_(page.height), channels_(page.channels) {}

    // Turned row r is the scan's column width - 1 - r, read top to bottom.
    void read(uint8_t* out) override {
        if (next_ >= width_) throw DecodeError("every row of the turned page was read");
        if (pixels_.empty()) load();
        const size_t stride = (size_t)width_ * channels_;
        // With a source 4 wide, turned row 0 is column 3 and the last turned row is column 0.
        const uint8_t* column = pixels_.data() + (size_t)(width_ - 1 - next_) * channels_;
        // The caller's buffer must hold height_ × channels_ bytes; a single-channel page copies
        // byte by byte, and otherwise each pixel is copied with memcpy.
        if (channels_ == 1) {
            for (int y = 0; y < height_; ++y) out[y] = column[(size_t)y * stride];
        } else {
            for (int y = 0; y < height_; ++y) memcpy(out + (size_t)y * channels_, column + (size_t)y * stride, channels_);
        }
        ++next_;
    }

    // Once loaded, reads touch only the buffer, so a null source counts as any thread.
    bool reads_on_any_thread() const override { return !source_ || source_->reads_on_any_thread(); }

private:
    void load() {
        const size_t stride = (size_t)width_ * channels_;
        pixels_.resize(stride * (size_t)height_);
        for (int y = 0; y < height_; ++y) source_->read(pixels_.data() + stride * (size_t)y);
        // The decoder is freed as soon as every row is in memory.
        source_.reset();
    }

    std::unique_ptr<RowReader> source_;
    int width_, height_, channels_;
    std::vector<uint8_t> pixels_;
    int next_ = 0;
};

}  // namespace

TurnedImage::TurnedImage(std::shared_ptr<const ImageFile> image)
    : ImageFile(image->path(), DecodeOptions{}), image_(std::move(image)) {
    for (int i = 0; i < image_->page_count(); ++i) {
        PageInfo page = image_->page(i);
        std::swap(page.width, page.height);
        std::swap(page.xres, page.yres);
        pages_.push_back(page);
    }
}

std::unique_ptr<RowReader> TurnedImage::open_rows(int index) const {
    return std::make_unique<TurnedRows>(image_->open_rows(index), image_->page(index));
}

}  // namespace lucentra
