// Gray rows to black and white for printers that take one bit a pixel (PWG
// black_1): error diffusion with Floyd-Steinberg's weights, serpentine (every
// other row runs right to left, so the error does not drift to one side).
//
// Grays keep their tone as a density of black dots. Pure black and pure white
// stay exactly as they are: the error a pixel receives never exceeds half the
// step (127), so a 0 never turns white nor a 255 black. Line art and text, which
// reach the page as black-and-white images, therefore come out as drawn, as if
// cut at a threshold, while photographs keep their grays.
//
// One object serves one page: it carries the error from row to row, so rows
// must be given top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace pw::print {

class Halftone {
public:
    explicit Halftone(int width);
    // `gray`: `width` pixels, 0 black .. 255 white. `out`: (width + 7) / 8 bytes,
    // most significant bit first, 1 white and 0 black.
    void row(const uint8_t* gray, uint8_t* out);

private:
    int width_;
    bool left_to_right_ = true;
    // Errors times 16, so that the weights 7, 3, 5, 1 / 16 stay whole; one guard
    // cell on each side.
    std::vector<int32_t> this_row_, next_row_;
};

}  // namespace pw::print
