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
// Readers are opened and read on one thread; decode_ahead() decodes on a thread
// of its own meanwhile (readers wait for rows still to come), which the
// destructor stops at its next row and joins.
#pragma once

#include <memory>
#include <thread>

#include "decode/image.h"

namespace lucentra {

class HeldPageImage : public ImageFile {
public:
    HeldPageImage(std::shared_ptr<const ImageFile> image, int page, size_t max_bytes = (size_t)256 << 20);
    ~HeldPageImage() override;
    HeldPageImage(const HeldPageImage&) = delete;
    HeldPageImage& operator=(const HeldPageImage&) = delete;

    std::unique_ptr<RowReader> open_rows(int index) const override;
    // Starts decoding the page now, on a thread of its own, so that it is
    // decoded while the destination takes the page's regions in, before the
    // first of them is read. Nothing when it is decoded or being decoded.
    void decode_ahead();

    struct Rows;

private:
    std::shared_ptr<Rows> make_rows() const;

    std::shared_ptr<const ImageFile> image_;
    int page_;
    size_t max_bytes_;
    mutable std::shared_ptr<Rows> rows_;  // made by decode_ahead or the first reader of the page
    std::thread thread_;
};

}  // namespace lucentra
