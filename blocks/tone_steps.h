// The tone steps of rtfblk.h (auto_levels, tone_curve, clip_extremes) as one
// image's drawing takes them: decided on the whole image, applied to its rows
// a stretch at a time.
#pragma once

#include <cstdint>

#include "rtfblk.h"

namespace tone_detail {

// An image's rows as the tone steps see them.
struct Geometry {
    unsigned rows;
    unsigned width;
    int stride;
    int bytes_per_pixel;
};

// One tone step decided for a whole image: a map of every sample (8-bit), or
// a change by green (24-bit) split into what is added and what is taken away;
// nothing to do when `active` is false.
struct StepTables {
    bool active = false;
    uint8_t map[256];
    uint8_t up[256], down[256];
};

}  // namespace tone_detail

// auto_levels, then tone_curve and clip_extremes as `copy_info` asks (none
// without it). A large image is drawn in bands, and each band is changed just
// before it is drawn: while the device works on the band before, and while the
// rows are still in the cache. Every row comes out as the three calls on the
// whole image would leave it. Shows the wait cursor while it lives when a tone
// curve applies, as tone_curve does while it works. Allocates nothing.
class ToneSteps {
public:
    ToneSteps(unsigned char* pixels, int bits, int rows, int width, int stride, const sCOPYINFO* copy_info,
              bool colour);
    ~ToneSteps();
    ToneSteps(const ToneSteps&) = delete;
    ToneSteps& operator=(const ToneSteps&) = delete;
    // Rows first .. first + count - 1, in memory order.
    void apply(int first, int count);

private:
    unsigned char* pixels_;
    bool valid_ = false;
    tone_detail::Geometry g_{};
    tone_detail::StepTables levels_, curve_;
    bool clip_ = false, colour_ = false;
    HCURSOR cursor_ = nullptr;
    bool cursor_shown_ = false;
};
