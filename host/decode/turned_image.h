// A scan turned a quarter counter-clockwise (its top to the left), for a page
// printed across the paper.
//
// A turned row is a column of the scan, so the first row needs every row of
// the page: a reader decodes its page whole into memory on the first read (one
// page in its canonical form, e.g. 25 MB for a 300-dpi Letter colour page) and
// hands out turned rows from it. Pages that are not turned never pay this.
#pragma once

#include <memory>

#include "decode/image.h"

namespace lucentra {

class TurnedImage : public ImageFile {
public:
    explicit TurnedImage(std::shared_ptr<const ImageFile> image);
    std::unique_ptr<RowReader> open_rows(int index) const override;

private:
    std::shared_ptr<const ImageFile> image_;
};

}  // namespace lucentra
