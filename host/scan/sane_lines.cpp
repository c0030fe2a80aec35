/*
 * Maps SANE frame formats to sample counts and channel indices, and turns one raw SANE line into
 * 8-bit samples: 8-bit data is copied, 16-bit samples are scaled, and 1-bit samples are expanded
 * most significant bit first.
 */
#include "scan/sane_lines.h"

#include <cstring>

namespace lucentra::scan {

int frame_channels(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

int frame_channel(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_RED: return 0;
    case SANE_FRAME_GREEN: return 1;
    case SANE_FRAME_BLUE: return 2;
    default: return -1;
    }
}

void line_to_8bit(const uint8_t* line, int width, int channels, int depth, bool gray, uint8_t* out) {
    const size_t samples = (size_t)width * channels;
    if (depth == 8) {
        memcpy(out, line, samples);
    } else if (depth == 16) {
        for (size_t i = 0; i < samples; ++i) {
            uint16_t v;
            memcpy(&v, line + 2 * i, 2);
            // Rounded to the nearest of 256 levels, so 0xFFFF stays white.
            out[i] = (uint8_t)(((uint32_t)v * 255 + 32767) / 65535);
        }
    } else {
        const uint8_t set = gray ? 0 : 255, clear = gray ? 255 : 0;
        // Bit i sits in byte i/8 under the mask 0x80 shifted right by i%8. For i = 9 that is byte
        // 1, mask 0x40.
        for (size_t i = 0; i < samples; ++i) out[i] = (line[i >> 3] & (0x80 >> (i & 7))) ? set : clear;
    }
}

}  // namespace lucentra::scan
