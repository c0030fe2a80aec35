// PNG input: gray, RGB and palette images of 1 to 16 bits, with or without alpha
// (composed onto white), interlaced or not. Resolution from the pHYs chunk.
//
// Rows are decoded one at a time as they are read. Interlaced (Adam7) files are
// the exception: their rows only exist after the last pass, so the first read
// decodes the whole image into one buffer of width x height x channels bytes.
//
// Two decoders, one result: non-interlaced gray, gray+alpha, RGB and RGBA files
// without a transparent colour (what scanners write) are inflated with ISA-L and
// unfiltered by our own code, more than twice as fast as libpng; every other
// file, and any file that path finds damaged, is decoded by libpng, from the row
// where the fast path stopped, so the pixels, the messages and the row a damaged
// file fails at are libpng's.
#pragma once

#include <memory>
#include <string>

#include "decode/image.h"

namespace lucentra {

// Called by open_image() once the signature said PNG.
std::unique_ptr<ImageFile> open_png(const std::string& path, const DecodeOptions& options);

// Which decoder open_png_as() uses: `fast` as described above (what open_png()
// does); `libpng` alone; `fast_only` as `fast`, but a file or row the fast path
// leaves to libpng is a DecodeError instead (so tests can tell the paths apart).
enum class PngRows { fast, libpng, fast_only };
std::unique_ptr<ImageFile> open_png_as(const std::string& path, const DecodeOptions& options, PngRows rows);

}  // namespace lucentra
