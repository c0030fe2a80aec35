// Reading a layout file and checking the whole of it before anything is printed.
#pragma once

#include <string>

#include "decode/image.h"
#include "layout/layout.h"

namespace lucentra {

// Regions one page may have. The destination keeps a block, a bitmap and a
// store for each; a page divided finer than this is noise, not a layout.
constexpr size_t kMaxRegionsPerPage = 10000;

// Whether `path` holds a layout rather than an image: its first character
// (after blanks and a byte-order mark) is '{' (JSON layout) or '<' (PAGE-XML).
// False for files that cannot be read and for anything but a regular file (a
// pipe would lose what is read here; open_image reports those).
bool is_layout_file(const std::string& path);

// Reads a JSON layout or a PAGE-XML file, opens every page's scan (headers
// only, with `decode`) and checks every region against it: the polygon lies on
// the scanned page, PAGE-XML image sizes match the scan. Photos of PAGE-XML
// files are classed gray or colour by their pixels, which reads the scan's
// rows down to the last such region. Throws LayoutError, one line naming the
// file and the page and region at fault; nothing is left half-done.
Layout load_layout(const std::string& path, const DecodeOptions& decode = {});

// The same checks for one page made by other means (its image and info set):
// the number of regions, each region against the page, photos classed by their
// pixels. `source` names the page's origin in messages. Throws LayoutError.
void check_layout_page(LayoutPage& page, const std::string& source);

}  // namespace lucentra
