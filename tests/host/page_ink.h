// Where the ink of a printed PDF page lies: page 1 rendered in gray with
// pdftoppm (poppler-utils), and the bounding box of its dark pixels in inches
// from the paper's top-left corner.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>

#include "run_program.h"

namespace lucentra::test {

// Page 1 rendered in gray at `dpi`: width, height and samples.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    int at(int x, int y) const { return (unsigned char)pixels[(size_t)y * width + x]; }
};

inline Gray render(const std::string& pdf, const std::string& scratch, int dpi) {
    shell("rm -f " + scratch + "/page-*.pgm; pdftoppm -r " + std::to_string(dpi) + " -gray -f 1 -l 1 " + pdf + " " +
          scratch + "/page");
    Gray g;
    std::string data = slurp(scratch + "/page-1.pgm");
    if (data.empty()) data = slurp(scratch + "/page-01.pgm");
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    in.get();
    if (!in || g.width <= 0 || g.height <= 0) return Gray{};
    g.pixels = data.substr((size_t)in.tellg());
    if (g.pixels.size() < (size_t)g.width * g.height) return Gray{};
    return g;
}

// Where the dark pixels of a page are: count and their bounding box, in inches.
struct Ink {
    int count = 0;
    double left = 1e9, top = 1e9, right = 0, bottom = 0;
};

inline Ink ink(const Gray& g, int dpi) {
    Ink k;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y) < 128) {
                ++k.count;
                k.left = std::min(k.left, (double)x / dpi);
                k.top = std::min(k.top, (double)y / dpi);
                k.right = std::max(k.right, (double)(x + 1) / dpi);
                k.bottom = std::max(k.bottom, (double)(y + 1) / dpi);
            }
    return k;
}

}  // namespace lucentra::test
