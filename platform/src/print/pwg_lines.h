// The compressed line data of a PWG raster page (the scheme of CUPS raster v2):
// each line is a byte giving how many times it repeats (0 to 255: once to 256
// times) followed by the line as runs and literals of whole pixels:
//   0 to 127     the next pixel, 1 to 128 times
//   129 to 255   257 - n pixels (2 to 128) as they are
// 128, "the rest of the line is white", is left to other writers.
//
// libcups' writer finds runs with a memcmp call a pixel, which made it most of
// the time a 600-dpi page took at its end; this coder compares sixteen pixels
// at once into a bit per pixel, and codes the line stretch by stretch from
// where those bits change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pw::print {

class PwgLines {
public:
    // Lines of `bytes_per_line` bytes, pixels of `unit` bytes (1 for 1-bit and
    // 8-bit pages, 3 for RGB); bytes_per_line must be a multiple of unit.
    PwgLines(size_t bytes_per_line, int unit);

    // Takes the page's next line. Its bytes reach out() once a different line
    // follows, 256 copies are held, or the page ends.
    void add(const uint8_t* line);
    // Ends the page: the held line goes out.
    void finish();

    // The coded bytes so far; the caller empties it as it writes them.
    std::string& out() { return out_; }

private:
    void put_held();

    size_t bytes_;
    int unit_;
    std::vector<uint8_t> held_;
    int copies_ = 0;           // of held_; 0 before the first line
    std::vector<uint64_t> bits_;  // bit per pixel: set when the next pixel is the same
    std::vector<uint8_t> coded_;  // the held line, coded
    std::string out_;
};

}  // namespace pw::print
