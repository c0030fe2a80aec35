// Tone steps on DIB memory, in place: automatic levels, brightness with a sine
// contrast curve, and clipping of extremes.
//
// Every per-sample computation is a function of one byte (or of the green byte
// and one more), so each step first fills a small table on the stack and then
// makes one pass of lookups over the image: no allocation, no floating point
// per pixel, and the sine evaluated 256 times per call. The passes over rows
// are the kernels of tone_kernels.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pw/user.h"
#include "rtfblk.h"
#include "tone_steps.h"
#include "tone_kernels.h"

namespace {

using tone_detail::Geometry;
using tone_detail::StepTables;

// Rows and width are 16-bit unsigned values. False when there is nothing to do
// or the rows would overlap (a stride shorter than a row).
bool geometry(unsigned char* pixels, int bits, int rows, int width, int stride, Geometry* g) {
    if (!pixels || (bits != 8 && bits != 24)) return false;
    g->rows = (uint16_t)rows;
    g->width = (uint16_t)width;
    g->stride = stride;
    g->bytes_per_pixel = bits / 8;
    if (g->rows == 0 || g->width == 0) return false;
    const long row_bytes = (long)g->width * g->bytes_per_pixel;
    return g->rows == 1 || stride >= row_bytes;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The `up` and `down` tables of a change added to every 24-bit pixel by its
// green byte: what is added and what is taken away, so that the row kernels
// can use saturating byte arithmetic. False when the change is 0 everywhere.
bool split_change(const int change[256], uint8_t up[256], uint8_t down[256]) {
    if (std::all_of(change, change + 256, [](int d) { return d == 0; })) return false;
    for (int v = 0; v < 256; ++v) {
        const int d = change[v];
        up[v] = (uint8_t)(d > 0 ? (d > 255 ? 255 : d) : 0);
        down[v] = (uint8_t)(d < 0 ? (d < -255 ? 255 : -d) : 0);
    }
    return true;
}

bool is_identity(const uint8_t map[256]) {
    for (int v = 0; v < 256; ++v)
        if (map[v] != v) return false;
    return true;
}

// The step that stretches the image's range of samples (on green for 24-bit)
// to 0..255. Reads the image; changes nothing.
StepTables levels_step(const unsigned char* pixels, const Geometry& g) {
    StepTables t;
    int lo = 255, hi = 0;
    // Once the samples span 0..255 no row can widen the range, and the stretch
    // is known: scans and faxes usually get there in their first rows.
    for (unsigned y = 0; y < g.rows && (lo > 0 || hi < 255); ++y) {
        const unsigned char* row = pixels + (long)y * g.stride;
        if (g.bytes_per_pixel == 1)
            tone_kernels::byte_range(row, g.width, &lo, &hi);
        else
            tone_kernels::green_range(row, g.width, &lo, &hi);
    }
    // All samples equal: there is no range to stretch (and 0 / 0 to avoid).
    if (hi <= lo) return t;
    const double range = hi - lo;
    if (g.bytes_per_pixel == 1) {
        for (int v = 0; v < 256; ++v) t.map[v] = (uint8_t)clamp255((int)((v - lo) / range * 255.0));
        // A page that already spans the whole range changes nothing: no pass
        // over its megabytes.
        t.active = !is_identity(t.map);
    } else {
        int change[256];
        for (int v = 0; v < 256; ++v) change[v] = (int)((v - lo) / range * 255.0) - v;
        t.active = split_change(change, t.up, t.down);
    }
    return t;
}

// Whether brightness or contrast (16-bit values) asks for a tone curve at all.
bool wants_curve(int brightness, int contrast) { return (int16_t)brightness != 0 || (int16_t)contrast != 0; }

// The step that adds brightness and the sine contrast curve.
StepTables curve_step(const Geometry& g, int brightness, int contrast) {
    StepTables t;
    const int b = (int16_t)brightness;
    const int c = (int16_t)contrast;
    int table[256] = {};
    if (c != 0)
        for (int i = 0; i < 256; ++i) table[i] = (int)(c * std::sin(i * 0.0245 - 3.14));
    if (g.bytes_per_pixel == 1) {
        for (int v = 0; v < 256; ++v) t.map[v] = (uint8_t)clamp255(v + table[v] + b);
        t.active = !is_identity(t.map);
    } else {
        int change[256];
        for (int v = 0; v < 256; ++v) change[v] = table[v] + b;
        t.active = split_change(change, t.up, t.down);
    }
    return t;
}

// Rows first .. first + count - 1 of the image through `t`.
void apply_step(const StepTables& t, unsigned char* pixels, const Geometry& g, unsigned first, unsigned count) {
    if (!t.active) return;
    for (unsigned y = first; y < first + count; ++y) {
        unsigned char* row = pixels + (long)y * g.stride;
        if (g.bytes_per_pixel == 1)
            tone_kernels::map_bytes(row, g.width, t.map);
        else
            tone_kernels::add_by_green(row, g.width, t.up, t.down);
    }
}

// Near-white to white and near-black to black on the rows first .. first +
// count - 1; `colour` as clip_extremes has it.
void clip_rows(unsigned char* pixels, const Geometry& g, bool colour, unsigned first, unsigned count) {
    if (g.bytes_per_pixel == 3 && colour) {
        // Near-white when all three bytes are above 225, near-black when all
        // three are below 20; the thresholds themselves stay.
        for (unsigned y = first; y < first + count; ++y) tone_kernels::clip_pixels(pixels + (long)y * g.stride, g.width);
        return;
    }
    // Per sample: gray images, and 8-bit images of any type (their rows hold one
    // byte a pixel, so a three-byte walk would run past the image).
    const unsigned samples = g.width * (unsigned)g.bytes_per_pixel;
    for (unsigned y = first; y < first + count; ++y) {
        unsigned char* p = pixels + (long)y * g.stride;
        for (unsigned x = 0; x < samples; ++x) {
            const unsigned char v = p[x];
            p[x] = v > 225 ? 255 : (v < 20 ? 0 : v);
        }
    }
}

}  // namespace

void auto_levels(unsigned char* pixels, int bits, int rows, int width, int stride) {
    Geometry g;
    if (!geometry(pixels, bits, rows, width, stride, &g)) return;
    apply_step(levels_step(pixels, g), pixels, g, 0, g.rows);
}

void tone_curve(unsigned char* pixels, int bits, int rows, int width, int stride, int brightness,
                int contrast) {
    if (!wants_curve(brightness, contrast)) return;
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    Geometry g;
    if (geometry(pixels, bits, rows, width, stride, &g)) apply_step(curve_step(g, brightness, contrast), pixels, g, 0, g.rows);
    SetCursor(previous);
}

void clip_extremes(unsigned char* pixels, int bits, int rows, int width, int stride, bool colour) {
    Geometry g;
    if (!geometry(pixels, bits, rows, width, stride, &g)) return;
    clip_rows(pixels, g, colour, 0, g.rows);
}

ToneSteps::ToneSteps(unsigned char* pixels, int bits, int rows, int width, int stride, const sCOPYINFO* copy_info,
                     bool colour)
    : pixels_(pixels) {
    valid_ = geometry(pixels, bits, rows, width, stride, &g_);
    if (!valid_) return;
    levels_ = levels_step(pixels, g_);
    if (!copy_info) return;
    if (wants_curve(copy_info->brightness, copy_info->contrast)) {
        cursor_ = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        cursor_shown_ = true;
        curve_ = curve_step(g_, copy_info->brightness, copy_info->contrast);
    }
    clip_ = copy_info->clip_extremes != 0;
    colour_ = colour;
}

ToneSteps::~ToneSteps() {
    if (cursor_shown_) SetCursor(cursor_);
}

void ToneSteps::apply(int first, int count) {
    if (!valid_ || count <= 0) return;
    // Only the rows the whole-image steps reach: rows and width are 16-bit
    // values to them.
    const long from = first < 0 ? 0 : first;
    const long end = std::min<long>((long)first + count, (long)g_.rows);
    if (from >= end) return;
    apply_step(levels_, pixels_, g_, (unsigned)from, (unsigned)(end - from));
    apply_step(curve_, pixels_, g_, (unsigned)from, (unsigned)(end - from));
    if (clip_) clip_rows(pixels_, g_, colour_, (unsigned)from, (unsigned)(end - from));
}
