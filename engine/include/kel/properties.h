// Numbered properties of a destination (EOBJECT::Get / Set), as the engine and
// the printer destination use them.
#pragma once

#include <cstdint>

#include "kel/geometry.h"

enum : int {
    PROP_DEFAULT_RES = 1075,     // flag: photographs at the default resolution
    PROP_BRIGHTNESS = 1091,      // tone settings, 16-bit each
    PROP_CONTRAST = 1092,
    PROP_CLIP_EXTREMES = 1093,
    PROP_COPY_RESERVED = 1094,
    PROP_BASE_VERSION = 1200,    // answered by the chained destination base
    PROP_LARGE_ICON = 1500,      // icon handles
    PROP_SMALL_ICON = 1501,
    PROP_KIND = 3000,
    PROP_FLAG_3010 = 3010,
    PROP_BITMAP_RES = 3012,      // dots per inch, 12 to 9600 (3014 the same)
    PROP_BITMAP_RES_2 = 3014,
    PROP_SCALING = 3015,         // page scaling: percent on Get, a record on Set (3016 the same)
    PROP_SCALING_2 = 3016,
    PROP_DEEP_BITMAPS = 3017,    // flag: more bits per sample
    PROP_PRINT_SETUP = 3200,     // runs the Print Setup dialog
    PROP_PRINTER_NAME = 3201,    // text: the printer to print on
};

// The page-scaling record given by pointer with properties 3015 and 3016.
struct PAGE_SCALING_RECORD {
    int32_t mode;          // 1 actual size, 2 fit to the printable area, other: percentage
    float percent;         // the custom percentage
    ERECTANGLE rectangle;  // not used by the printer destination
};

// The page scale a printer destination prints with: paper inches per scanned
// inch, from the record's mode and percentage. To fit, the page's canvas
// (`canvas_w` x `canvas_h`, in 1/300 inch) must stay within the printable area
// (`printable_w` x `printable_h` device pixels); each axis counts its pixels at
// its own resolution (`res_x` across, `res_y` down, dots per inch), since a
// printer may have fewer lines per inch than dots (a 204 x 98 fax). Kept here so
// that the destination and whoever predicts its scale apply the same rule, in
// the same single-precision steps. Always within 0.12 .. 12.
inline float page_scale_for(int32_t mode, float percent, float printable_w, float printable_h, float res_x,
                            float res_y, int16_t canvas_w, int16_t canvas_h) {
    float scale;
    if (mode == 2) {
        // A zero canvas extent makes its ratio unbounded, so the other one decides.
        float fx = printable_w / (float)canvas_w * 300.0f / res_x;
        float fy = printable_h / (float)canvas_h * 300.0f / res_y;
        scale = fx < fy ? fx : fy;
    } else if (mode == 1) {
        scale = 1.0f;
    } else {
        scale = percent * 0.01f;
    }
    if (!(scale >= 0.12f)) return 0.12f;
    return scale > 12.0f ? 12.0f : scale;
}
