// SANE's line formats turned into the rows lucentra's stores read: 8-bit gray
// (0 black .. 255 white) or 8-bit red, green, blue (decode/image.h).
//
// SANE hands a frame as lines of `bytes_per_line` bytes holding
// `pixels_per_line` pixels (the rest is padding) of 1, 8 or 16 bits a sample:
//   - 1 bit: most significant bit first; in a gray frame a set bit is black, in
//     a colour frame a set bit is the channel at full intensity;
//   - 16 bits: samples in the machine's own byte order, reduced here to 8 bits;
//   - an RGB frame interleaves red, green, blue; a three-pass scanner sends one
//     frame per channel (RED, GREEN, BLUE), which are joined into RGB rows.
#pragma once

#include <sane/sane.h>

#include <cstdint>

namespace lucentra::scan {

// Samples one SANE line holds per pixel: 3 for an RGB frame, else 1.
int frame_channels(SANE_Frame format);
// The channel (0 red, 1 green, 2 blue) a single-channel frame of a three-pass
// scan carries; -1 for gray and RGB frames.
int frame_channel(SANE_Frame format);

// Converts one line of `width` pixels with `channels` samples each at `depth`
// bits (1, 8 or 16) into 8-bit samples, `width * channels` bytes at `out`.
// `gray` says whether a set bit of a 1-bit line is black.
void line_to_8bit(const uint8_t* line, int width, int channels, int depth, bool gray, uint8_t* out);

}  // namespace lucentra::scan
