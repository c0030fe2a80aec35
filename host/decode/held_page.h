// A page decoded once and read by many: the image of a layout page whose
// regions each read their own rows of one scan.
//
// Every reader of a decoder starts at the scan's top row, and formats such as
// PNG and JPEG cannot start anywhere else, so a page of N regions decoded the
// scan N times over (10,000 regions: minutes). HeldPageImage decodes a page on
// the first reader of it, keeps its rows in their canonical form, and hands
// every reader of it those rows, each reader skipping to its first row at no
// cost. Other pages, and a page larger than `max_bytes`, are read from the
// image as before.
//
// Memory: the page's rows (e.g. 26 MB for a 300-dpi colour scan of 2658 x
// 3262) while this image or a reader of it lives. A decoding error is kept and
// thrown by every reader that reaches the row, with the decoder's message.
// Readers are opened and read on one thread.
#pragma once

#include <memory>

#include "decode/image.h"

namespace lucentra {

class HeldPageImage : public ImageFile {
public:
    HeldPageImage(std::shared_ptr<const ImageFile> image, int page, size_t max_bytes = (size_t)256 << 20);
    std::unique_ptr<RowReader> open_rows(int index) const override;

    struct Rows;

private:
    std::shared_ptr<const ImageFile> image_;
    int page_;
    size_t max_bytes_;
    mutable std::shared_ptr<Rows> rows_;  // made by the first reader of the page
};

}  // namespace lucentra
