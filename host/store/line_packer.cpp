/*
 * Converts one incoming row at a time into one of the packed line forms, and gives each form's
 * byte length without padding. pack() either copies or converts channel by channel (Rgb24, Gray8),
 * maps each pixel through the palette (Palette8), or first quantises into `levels_` and then packs
 * bits (Gray4, Bilevel1). When diffusing, quantise() carries error into the next call and flips
 * its scan direction each time. Rows must therefore go through one packer in order.
 */
#include "store/line_packer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lucentra {

size_t packed_bytes(LineForm form, int width) {
    // A negative width counts as 0. For width 5, Gray4 needs (5+1)/2 = 3 bytes and Bilevel1 needs
    // (5+7)/8 = 1 byte.
    const size_t w = (size_t)std::max(width, 0);
    switch (form) {
    case LineForm::Rgb24: return w * 3;
    case LineForm::Gray8:
    case LineForm::Palette8: return w;
    case LineForm::Gray4: return (w + 1) / 2;
    case LineForm::Bilevel1: return (w + 7) / 8;
    }
    return 0;
}

LinePacker::LinePacker(LineForm form, int width, int channels, bool diffuse, const PaletteMap* palette)
    : form_(form), width_(width), channels_(channels), diffuse_(diffuse), palette_(palette) {
    if (form == LineForm::Gray4 || form == LineForm::Bilevel1) {
        levels_.resize((size_t)width);
        // The extra cell on each side lets the edge pixels write at x-dir and x+dir without bounds
        // checks.
        if (diffuse) error_this_.assign((size_t)width + 2, 0), error_next_.assign((size_t)width + 2, 0);
    }
}

void LinePacker::quantise(const uint8_t* in, int levels, uint8_t* out) {
    if (!diffuse_) {
        for (int x = 0; x < width_; ++x) {
            int v = gray(in, x);
            // Bilevel: mid-gray and lighter is white. Gray4: nearest level.
            out[x] = levels == 2 ? (v >= 128) : (uint8_t)((v * (levels - 1) + 127) / 255);
        }
        return;
    }
    // Whole-number arithmetic: errors are kept times 16, so that the weights 7,
    // 3, 5 and 1 / 16 stay exact and the loop needs no floating point.
    const int whole_step = 255 / (levels - 1);  // 255 or 17
    // The swap at the end leaves the previous line's buffer here, so it must be zeroed before this
    // line adds to it.
    std::fill(error_next_.begin(), error_next_.end(), 0);
    int32_t* cur = error_this_.data() + 1;  // cur[-1] and cur[width] are guard cells
    int32_t* nxt = error_next_.data() + 1;
    const int dir = left_to_right_ ? 1 : -1;
    int x = left_to_right_ ? 0 : width_ - 1;
    for (int n = 0; n < width_; ++n, x += dir) {
        // Errors are stored times 16, so +8 then >>4 rounds them. For example, 40 gives 48>>4 = 3.
        const int32_t wanted = gray(in, x) + ((cur[x] + 8) >> 4);
        // With Gray4's step of 17, wanted = 100 gives (100+8)/17 = 6.
        const int32_t level = wanted <= 0 ? 0 : wanted >= 255 ? levels - 1 : (wanted + whole_step / 2) / whole_step;
        out[x] = (uint8_t)level;
        const int32_t e = wanted - level * whole_step;
        // Floyd-Steinberg weights, mirrored on right-to-left lines.
        cur[x + dir] += e * 7;
        nxt[x - dir] += e * 3;
        nxt[x] += e * 5;
        nxt[x + dir] += e;
    }
    std::swap(error_this_, error_next_);
    left_to_right_ = !left_to_right_;
}

void LinePacker::pack(const uint8_t* in, uint8_t* out) {
    const int w = width_;
    switch (form_) {
    case LineForm::Rgb24:
        if (channels_ == 3) {
            memcpy(out, in, (size_t)w * 3);
        } else {
            // A gray row is repeated into all three channels.
            for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        }
        break;
    case LineForm::Gray8:
        if (channels_ == 1) {
            memcpy(out, in, (size_t)w);
        } else {
            for (int x = 0; x < w; ++x) out[x] = (uint8_t)gray(in, x);
        }
        break;
    case LineForm::Palette8:
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = in + (size_t)x * channels_;
            // Gray input is looked up as R = G = B.
            out[x] = channels_ == 3 ? palette_->index(p[0], p[1], p[2]) : palette_->index(p[0], p[0], p[0]);
        }
        break;
    case LineForm::Gray4:
        quantise(in, 16, levels_.data());
        memset(out, 0, packed_bytes(form_, w));
        // Even x goes to the high nibble: x=0 shifts by 4, x=1 by 0.
        for (int x = 0; x < w; ++x) out[x >> 1] |= (uint8_t)(levels_[x] << ((x & 1) ? 0 : 4));
        break;
    case LineForm::Bilevel1:
        quantise(in, 2, levels_.data());
        memset(out, 0, packed_bytes(form_, w));
        for (int x = 0; x < w; ++x)
            if (levels_[x]) out[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        break;
    }
}

}  // namespace lucentra
