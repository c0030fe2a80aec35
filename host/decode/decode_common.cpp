/*
 * Builds the one-line messages the decoders throw, and checks a page's announced size against the
 * limits and the file's length before any buffer of that size exists. It also reads an open file's
 * size and picks a page's resolution. That choice rounds nearly whole values, drops values outside
 * the believable range, copies a single stated axis to the other, and otherwise falls back.
 */
#include "decode/decode_common.h"

#include <sys/stat.h>

#include <cmath>

namespace lucentra {

std::string decode_message(const std::string& path, int page_index, const std::string& what) {
    // Page indexes are 0-based inside but shown from 1: index 0 reads "page 1". A negative index
    // leaves the page out, as the single-page JPEG reader does.
    if (page_index >= 0) return path + ", page " + std::to_string(page_index + 1) + ": " + what;
    return path + ": " + what;
}

void check_page_size(const std::string& path, int page_index, int64_t width, int64_t height,
                     const DecodeLimits& limits) {
    if (width <= 0 || height <= 0) {
        throw DecodeError(decode_message(path, page_index,
                                         "the image has no pixels (" + std::to_string(width) + " x " +
                                             std::to_string(height) + ")"));
    }
    // Both sides are positive here, so the uint64_t product cannot overflow. 20000 x 20000 passes
    // the side test but is refused for its 400 million pixels. The message rounds max_pixels down
    // to whole millions.
    if (width > limits.max_side || height > limits.max_side ||
        (uint64_t)width * (uint64_t)height > limits.max_pixels) {
        throw DecodeError(decode_message(
            path, page_index,
            "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(limits.max_side) + " a side and " +
                std::to_string(limits.max_pixels / 1000000) + " million pixels are read)"));
    }
}

void check_data_fits(const std::string& path, int page_index, uint64_t file_bytes, uint64_t least_bytes,
                     int64_t width, int64_t height) {
    // A file exactly least_bytes long passes. When least_bytes is 0 the check always passes.
    if (file_bytes >= least_bytes) return;
    throw DecodeError(decode_message(path, page_index,
                                     "the file is too short for its " + std::to_string(width) + " x " +
                                         std::to_string(height) + " pixels (" + std::to_string(file_bytes) +
                                         " bytes; such a page needs at least " + std::to_string(least_bytes) +
                                         ")"));
}

uint64_t file_size(FILE* file) {
    struct stat st;
    // Returns 0 for a null file, a failed fstat, or anything that is not a regular file, such as a
    // pipe.
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return (uint64_t)st.st_size;
}

static bool believable(double dpi) {
    return std::isfinite(dpi) && dpi >= kMinBelievableDpi && dpi <= kMaxBelievableDpi;
}

// Files keep resolutions in whole dots per metre or per centimetre, so 300 dpi
// comes back as 299.9994 (PNG) or 299.72 (TIFF in centimetres). Within a tenth of a
// percent of a whole number, the whole number is what was meant.
static double whole_dpi_if_close(double dpi) {
    double whole = std::round(dpi);
    // The tolerance grows with the value. 150.5 rounds to 151, but 0.5 exceeds 0.1505, so 150.5
    // stays.
    return std::fabs(dpi - whole) <= dpi * 0.001 ? whole : dpi;
}

void choose_resolution(PageInfo& info, double file_xres, double file_yres, const DecodeOptions& options) {
    file_xres = whole_dpi_if_close(file_xres);
    file_yres = whole_dpi_if_close(file_yres);
    bool x_ok = believable(file_xres);
    bool y_ok = believable(file_yres);
    // One believable axis serves both: x 0 and y 300 give 300 x 300. Different believable values
    // stay different.
    if (x_ok || y_ok) {
        info.xres = x_ok ? file_xres : file_yres;
        info.yres = y_ok ? file_yres : file_xres;
        info.res_from_file = true;
    } else {
        // The fallback is used as given, without the believability test.
        info.xres = info.yres = options.fallback_dpi;
        info.res_from_file = false;
    }
}

}  // namespace lucentra
