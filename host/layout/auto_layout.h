// Regions found in a scanned page's own pixels, for scans that come without a
// layout (lucentra copy --layout auto): text and drawings as line art, and
// photographs, on light paper. The result is an ordinary layout page, checked
// and its photos classed gray or colour by the same code as layout files.
//
// How: the page is cut into cells of about 1.3 mm. A cell is paper when nearly
// all its pixels are light; a photo cell when many of its pixels are middle
// tones (text has few: black strokes on white paper, with a thin edge between);
// otherwise ink. Photo cells that touch form photos (tiny ones count as ink);
// ink cells that are close form text blocks, each a rectangle. A text block
// inside a photo is part of the photo.
#pragma once

#include <memory>
#include <string>

#include "decode/image.h"
#include "layout/layout.h"

namespace lucentra {

// The regions of page `index` of `image`, read once from top to bottom. The
// page is labelled `label` in messages. A blank page has no regions. Throws
// DecodeError when the image cannot be read, LayoutError when the regions fail
// the layout checks.
std::shared_ptr<LayoutPage> find_layout(std::shared_ptr<const ImageFile> image, int index, const std::string& label);

}  // namespace lucentra
