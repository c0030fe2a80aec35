/*
 * Turns a rectangle of a DIB into a PDF image dictionary and a row maker, then hands the maker to
 * deflate_rows_up, so pixels are converted while they are compressed and no converted copy of the
 * picture is kept. image_rows chooses by bit depth and gray_only. 24- and 32-bit pixels are read
 * straight into gray or RGB. Table-based pixels go through a 256-entry lookup built from the
 * colour table (inverted and grayed as asked), which ends as DeviceGray when every entry is gray
 * and as /Indexed otherwise. encode_stencil makes 1-bit rows from a 1-bit DIB without any table.
 */
#include "print/pdf_image.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "print/pdf_writer.h"
#include "print/pixel_order.h"

namespace pw::print {
namespace {

// Packed pixels are read most significant first: in a 1-bit row, x = 5 is bit 2 of byte 0, and in
// a 4-bit row an even x is the high nibble. Any other depth is read as one byte per pixel.
int index_at(const DibView& dib, const uint8_t* row, int x) {
    switch (dib.bit_count) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        default: return row[x];
    }
}

// /Predictor 12 matches the Up filter deflate_rows_up applies. From /Columns, /Colors and
// /BitsPerComponent the reader derives each row's byte count.
std::string flate_entries(int colours, int bits, int columns) {
    std::string s = " /Filter /FlateDecode /DecodeParms <</Predictor 12 /Colors " + std::to_string(colours) +
                    " /BitsPerComponent " + std::to_string(bits) + " /Columns " + std::to_string(columns) + ">>";
    return s;
}

std::string size_entries(const DeviceRect& src) {
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(src.width()) + " /Height " +
           std::to_string(src.height());
}

}  // namespace

uint32_t table_rgb(const DibView& dib, int i) {
    if (!dib.colors || i < 0 || i >= dib.num_colors) return 0;
    const RGBQUAD& q = dib.colors[i];
    // RGBQUAD holds blue, green and red as separate fields; they are packed here as red high, so
    // red 0x12, green 0x34, blue 0x56 give 0x123456.
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

// Only exact 0x000000 and 0xFFFFFF match, so a table with near-black or near-white entries is not
// taken as black and white.
bool is_black_and_white(const DibView& dib, int* black_index) {
    if (dib.bit_count != 1 || dib.num_colors < 2) return false;
    uint32_t a = table_rgb(dib, 0), b = table_rgb(dib, 1);
    if (a == 0x000000 && b == 0xFFFFFF) {
        *black_index = 0;
        return true;
    }
    if (a == 0xFFFFFF && b == 0x000000) {
        *black_index = 1;
        return true;
    }
    return false;
}

// The gray of a colour: luminance with the ITU-R BT.601 weights, in 8 bits.
static uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
    // The weights add up to 256 and the 128 rounds, so white (255, 255, 255) gives (65280 + 128)
    // >> 8 = 255.
    return static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

ImageRows image_rows(const DibView& dib, const DeviceRect& src, bool invert, bool gray_only) {
    const int w = src.width(), h = src.height();
    ImageRows r;
    r.rows = h;
    r.dict = size_entries(src) + " /BitsPerComponent 8";
    // DIB pixels store blue first, hence p[2], p[1], p[0]. The step is 3 or 4 bytes. Inversion is
    // left to the reader through /Decode rather than applied to the bytes.
    if ((dib.bit_count == 24 || dib.bit_count == 32) && gray_only) {
        const size_t step = static_cast<size_t>(dib.bit_count / 8);
        r.dict += " /ColorSpace /DeviceGray";
        if (invert) r.dict += " /Decode [1 0]";
        r.dict += flate_entries(1, 8, w);
        r.row_bytes = static_cast<size_t>(w);
        r.make_row = [dib, src, w, step](int y, uint8_t* o) {
            const uint8_t* p = dib.row(src.top + y) + static_cast<size_t>(src.left) * step;
            for (int x = 0; x < w; ++x, p += step) o[x] = luminance(p[2], p[1], p[0]);
        };
        return r;
    }
    if (dib.bit_count == 24 || dib.bit_count == 32) {
        const size_t step = static_cast<size_t>(dib.bit_count / 8);
        r.dict += " /ColorSpace /DeviceRGB";
        if (invert) r.dict += " /Decode [1 0 1 0 1 0]";
        r.dict += flate_entries(3, 8, w);
        r.row_bytes = static_cast<size_t>(w) * 3;
        r.make_row = [dib, src, w, step](int y, uint8_t* o) {
            bgr_to_rgb(dib.row(src.top + y) + static_cast<size_t>(src.left) * step, step, w, o);
        };
        return r;
    }

    // All 256 entries are filled, including those past the table's end (black, or white when
    // inverted), so any index byte maps to something. XOR with 0xFFFFFF inverts each channel. gray
    // holds only if every entry has R = G = B.
    uint32_t table[256];
    bool gray = true;
    for (int i = 0; i < 256; ++i) {
        table[i] = table_rgb(dib, i) ^ (invert ? 0xFFFFFFu : 0u);
        if (gray_only) {
            const uint32_t v = luminance((table[i] >> 16) & 0xFF, (table[i] >> 8) & 0xFF, table[i] & 0xFF);
            table[i] = v << 16 | v << 8 | v;
        }
        gray = gray && ((table[i] >> 16) & 0xFF) == (table[i] & 0xFF) && ((table[i] >> 8) & 0xFF) == (table[i] & 0xFF);
    }
    // An 8-bit table whose entry i is gray level i lets rows be copied with memcpy. An inverted
    // ramp fails the test because entry 0 becomes 255.
    const bool identity = gray && dib.bit_count == 8 && [&] {
        for (int i = 0; i < 256; ++i)
            if ((table[i] & 0xFF) != static_cast<uint32_t>(i)) return false;
        return true;
    }();
    // Maps a pixel index to its output byte: the gray level in the gray case, the index itself for
    // /Indexed.
    std::array<uint8_t, 256> value;
    if (gray) {
        r.dict += " /ColorSpace /DeviceGray";
        for (int i = 0; i < 256; ++i) value[i] = static_cast<uint8_t>(table[i] & 0xFF);
        r.dict += flate_entries(1, 8, w);
    } else {
        // For 1-, 4- and 8-bit DIBs this gives 2, 16 or 256 entries, each written as six hex
        // digits RRGGBB. The hival in the colour space is entries - 1.
        const int entries = 1 << dib.bit_count;
        std::string palette;
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < entries; ++i)
            for (int shift = 20; shift >= 0; shift -= 4) palette.push_back(digits[(table[i] >> shift) & 0xF]);
        r.dict += " /ColorSpace [/Indexed /DeviceRGB " + std::to_string(entries - 1) + " <" + palette + ">]";
        for (int i = 0; i < 256; ++i) value[i] = static_cast<uint8_t>(i);
        r.dict += flate_entries(1, 8, w);
    }
    r.row_bytes = static_cast<size_t>(w);
    // The lookup array and the DibView are captured by value, so the maker does not depend on this
    // function's locals once image_rows returns.
    r.make_row = [dib, src, w, identity, value](int y, uint8_t* o) {
        const uint8_t* row = dib.row(src.top + y);
        if (identity) {
            std::memcpy(o, row + src.left, static_cast<size_t>(w));
        } else if (dib.bit_count == 8) {
            const uint8_t* p = row + src.left;
            for (int x = 0; x < w; ++x) o[x] = value[p[x]];
        } else {
            for (int x = 0; x < w; ++x) o[x] = value[index_at(dib, row, src.left + x)];
        }
    };
    return r;
}

bool encode_image(const DibView& dib, const DeviceRect& src, bool invert, const std::function<bool()>& keep_going,
                  PdfImage* out, bool gray_only) {
    ImageRows r = image_rows(dib, src, invert, gray_only);
    // The dictionary is moved into out before compression, so out->dict is set even when the
    // result is false.
    out->dict = std::move(r.dict);
    return deflate_rows_up(r.rows, r.row_bytes, r.make_row, keep_going, &out->data);
}

bool encode_stencil(const DibView& dib, const DeviceRect& src, int index, const std::function<bool()>& keep_going,
                    PdfImage* out) {
    const int w = src.width(), h = src.height();
    // Each output row is padded to whole bytes: w = 10 needs 2 bytes.
    const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
    // A sample of 1 paints: the rows hold 1 where the pixel's index is `index`.
    out->dict = size_entries(src) + " /ImageMask true /BitsPerComponent 1 /Decode [1 0]" + flate_entries(1, 1, w);
    // With /Decode [1 0], a sample of 1 paints. When index is 1, source bits already mean that.
    // When index is 0, bits are flipped, so the byte 10100000 becomes 01011111.
    const uint8_t flip = index == 1 ? 0x00 : 0xFF;
    // The maker captures by reference, which works because deflate_rows_up has joined every helper
    // thread before it returns.
    return deflate_rows_up(
        h, bytes,
        [&](int y, uint8_t* o) {
            const uint8_t* in = dib.row(src.top + y);
            // When src.left falls on a byte boundary, source bytes line up with output bytes and
            // are copied whole, with the flip applied.
            if ((src.left & 7) == 0) {
                const uint8_t* p = in + src.left / 8;
                for (size_t i = 0; i < bytes; ++i) o[i] = p[i] ^ flip;
            } else {
                // Otherwise each pixel is moved on its own. The row is cleared first because bits
                // are only ever set. With src.left = 3, output x = 0 reads source bit 4 of byte 0
                // and writes bit 7 of output byte 0.
                std::memset(o, 0, bytes);
                for (int x = 0; x < w; ++x) {
                    const int sx = src.left + x;
                    if (((in[sx >> 3] >> (7 - (sx & 7))) & 1) == index) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            }
        },
        keep_going, &out->data);
}

}  // namespace pw::print
