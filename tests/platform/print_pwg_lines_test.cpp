// The PWG raster line coder against libcups: every page read back by libcups'
// reader gives the lines that went in, and its bytes are those libcups' own
// writer makes of the same lines.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "print/pwg_lines.h"

namespace {

struct Page {
    int width = 0, height = 0, unit = 1;  // unit 1: sgray_8, 3: srgb_8
    std::vector<uint8_t> pixels;          // rows of width * unit bytes
    size_t bytes_per_line() const { return static_cast<size_t>(width) * unit; }
    uint8_t* row(int y) { return pixels.data() + bytes_per_line() * y; }
};

// Builds the page's header through libcups for Letter at 300 dpi and the page's colour space, then
// overwrites the width, height and bytes per line with the page's own. Both streams take their
// header from here, so their header bytes match.
cups_page_header2_t header_of(const Page& page) {
    cups_page_header2_t h;
    pwg_media_t* media = pwgMediaForPWG("na_letter_8.5x11in");
    EXPECT_TRUE(media && cupsRasterInitPWGHeader(&h, media, page.unit == 3 ? "srgb_8" : "sgray_8", 300, 300,
                                                 "one-sided", nullptr));
    h.cupsWidth = static_cast<unsigned>(page.width);
    h.cupsHeight = static_cast<unsigned>(page.height);
    h.cupsBytesPerLine = static_cast<unsigned>(page.bytes_per_line());
    return h;
}

// Write callback for cupsRasterOpenIO: appends every byte it is given to the std::string in ctx
// and reports the whole length as written.
ssize_t to_string(void* ctx, unsigned char* data, size_t length) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

struct Reader {
    const std::string* data;
    size_t at = 0;
};

// Read callback over a std::string: hands out at most the bytes still unread, so at the end it
// returns 0 and libcups sees the stream end.
ssize_t from_string(void* ctx, unsigned char* data, size_t length) {
    auto* r = static_cast<Reader*>(ctx);
    const size_t n = std::min(length, r->data->size() - r->at);
    std::memcpy(data, r->data->data() + r->at, n);
    r->at += n;
    return static_cast<ssize_t>(n);
}

// The whole stream as libcups writes it, lines included.
std::string libcups_stream(Page& page) {
    std::string out;
    cups_raster_t* r = cupsRasterOpenIO(to_string, &out, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t h = header_of(page);
    EXPECT_TRUE(cupsRasterWriteHeader2(r, &h));
    for (int y = 0; y < page.height; ++y)
        EXPECT_EQ(cupsRasterWritePixels(r, page.row(y), h.cupsBytesPerLine), h.cupsBytesPerLine);
    cupsRasterClose(r);
    return out;
}

// libcups' sync word and header, then our lines.
std::string our_stream(Page& page) {
    std::string out;
    cups_raster_t* r = cupsRasterOpenIO(to_string, &out, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t h = header_of(page);
    EXPECT_TRUE(cupsRasterWriteHeader2(r, &h));
    // Closed before any line is written, so out holds libcups' bytes up to the end of the header,
    // and everything appended after is the coder's alone.
    cupsRasterClose(r);
    pw::print::PwgLines lines(page.bytes_per_line(), page.unit);
    for (int y = 0; y < page.height; ++y) {
        lines.add(page.row(y));
        if (y % 7 == 0) {  // emptied now and then, as the writer does
            out += lines.out();
            lines.out().clear();
        }
    }
    // finish comes before the last out() is taken, so anything add still held back reaches the
    // stream.
    lines.finish();
    return out + lines.out();
}

// The lines libcups' reader finds in a stream.
std::vector<uint8_t> read_back(const std::string& stream, const Page& page) {
    Reader source{&stream};
    cups_raster_t* r = cupsRasterOpenIO(from_string, &source, CUPS_RASTER_READ);
    cups_page_header2_t h;
    std::vector<uint8_t> pixels(page.pixels.size());
    // Rows are read only when the header's bytes per line equal the page's, since each row is read
    // into a page-sized slot. Otherwise the zero-filled buffer comes back and the comparison
    // fails.
    if (r && cupsRasterReadHeader2(r, &h) && h.cupsBytesPerLine == page.bytes_per_line()) {
        for (int y = 0; y < page.height; ++y)
            if (cupsRasterReadPixels(r, pixels.data() + page.bytes_per_line() * y, h.cupsBytesPerLine) !=
                h.cupsBytesPerLine)
                ADD_FAILURE() << "line " << y << " could not be read";
    } else {
        ADD_FAILURE() << "no page header";
    }
    // cupsRasterOpenIO can return null, so close only a stream that was opened.
    if (r) cupsRasterClose(r);
    return pixels;
}

using Filler = std::function<void(Page&, std::mt19937&)>;

struct Case {
    const char* name;
    int width, height, unit;
    Filler fill;
};

// Calls f once for each pixel, passing a pointer to that pixel's unit bytes in its row.
void per_pixel(Page& p, const std::function<void(int x, int y, uint8_t* px)>& f) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) f(x, y, p.row(y) + static_cast<size_t>(x) * p.unit);
}

TEST(PwgLines, LibcupsReadsBackTheLinesAndWouldHaveWrittenTheSameBytes) {
    const std::vector<Case> cases = {
        {"one pixel", 1, 3, 3, [](Page& p, std::mt19937&) { per_pixel(p, [](int, int y, uint8_t* px) { px[0] = px[1] = px[2] = uint8_t(y); }); }},
        {"two equal pixels", 2, 1, 1, [](Page& p, std::mt19937&) { std::memset(p.pixels.data(), 9, p.pixels.size()); }},
        {"runs of 127 to 130 and of exactly 128", 1043, 2, 1,
         [](Page& p, std::mt19937&) {
             per_pixel(p, [](int x, int, uint8_t* px) {
                 // The bounds cut the line into runs of 127, 128, 129, 130, 128 and 401 pixels
                 // (127, 255-127, 384-255, 514-384, 642-514, 1043-642). Each run gets its own
                 // value, k * 40.
                 const int bounds[] = {127, 255, 384, 514, 642, 1043};
                 int k = 0;
                 while (x >= bounds[k]) ++k;
                 px[0] = uint8_t(k * 40);
             });
         }},
        {"literals of 127 to 130, then a run", 700, 2, 3,
         [](Page& p, std::mt19937&) {
             per_pixel(p, [](int x, int, uint8_t* px) {
                 // v is spread over the first two bytes, so each of pixels 0 to 515 differs from
                 // its neighbours, and from x = 516 on every pixel is the same.
                 const int v = x < 516 ? x : 516;  // 516 different pixels, then one long run
                 px[0] = uint8_t(v), px[1] = uint8_t(v >> 8), px[2] = 7;
             });
         }},
        {"pixels that differ only in their last byte", 300, 2, 3,
         [](Page& p, std::mt19937&) { per_pixel(p, [](int x, int, uint8_t* px) { px[0] = 1, px[1] = 2, px[2] = uint8_t(x / 3); }); }},
        {"pixels that differ only in their first byte", 300, 2, 3,
         [](Page& p, std::mt19937&) { per_pixel(p, [](int x, int, uint8_t* px) { px[0] = uint8_t(x / 2), px[1] = 2, px[2] = 3; }); }},
        {"pairs, as a page drawn at twice its scan's resolution", 999, 40, 3,
         [](Page& p, std::mt19937& rng) {
             // Each even row gets random pixels in equal pairs (odd x copies the pixel before it).
             // Each such pixel is also copied into the next row, so lines come in equal pairs too.
             for (int y = 0; y < p.height; y += 2)
                 for (int x = 0; x < p.width; ++x) {
                     uint8_t* px = p.row(y) + 3 * x;
                     if (x % 2) std::memcpy(px, px - 3, 3); else px[0] = uint8_t(rng()), px[1] = uint8_t(rng()), px[2] = uint8_t(rng());
                     std::memcpy(p.row(y + 1) + 3 * x, px, 3);
                 }
         }},
        {"noise with a few runs", 4100, 5, 1,
         [](Page& p, std::mt19937& rng) { for (auto& b : p.pixels) b = uint8_t(rng() % 3 ? rng() : 0); }},
        {"a line 255, 256, 257 and 600 times", 130, 255 + 256 + 257 + 600, 3,
         [](Page& p, std::mt19937&) {
             per_pixel(p, [](int x, int y, uint8_t* px) {
                 const int block = y < 255 ? 0 : y < 511 ? 1 : y < 768 ? 2 : 3;
                 px[0] = uint8_t(block), px[1] = uint8_t(x % 5), px[2] = 0;
             });
         }},
        {"white paper", 5100, 300, 1, [](Page& p, std::mt19937&) { std::memset(p.pixels.data(), 255, p.pixels.size()); }},
    };
    // Lines about a block of sixteen pixels wide, with runs across the blocks'
    // borders and up to the line's last pixel: where the compared blocks end
    // and the pixels left over are compared one by one.
    std::vector<Case> all = cases;
    // Widths 15 to 129 with units 1 and 3 give 230 more cases. Pixel values 0 to 2 make runs, and
    // each byte has a one-in-eight chance of an offset b, so some pixels differ in a single byte.
    for (int width = 15; width <= 129; ++width)
        for (int unit : {1, 3})
            all.push_back({"lines about a block wide", width, 3, unit, [](Page& p, std::mt19937& rng) {
                               per_pixel(p, [&](int, int, uint8_t* px) {
                                   const int v = static_cast<int>(rng() % 3);
                                   for (int b = 0; b < p.unit; ++b) px[b] = uint8_t(v + (rng() % 8 == 0 ? b : 0));
                               });
                           }});
    // One fixed seed shared by all cases in order, so every run of the test sees the same pages.
    std::mt19937 rng(1234);
    for (const Case& c : all) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.width << " pixels of " << c.unit);
        Page page{c.width, c.height, c.unit, {}};
        page.pixels.assign(page.bytes_per_line() * static_cast<size_t>(page.height), 0);
        c.fill(page, rng);
        const std::string ours = our_stream(page);
        // Two checks on the same stream: libcups reads back exactly the input lines, and the bytes
        // equal those libcups writes itself.
        EXPECT_EQ(read_back(ours, page), page.pixels);
        // Compared with == so that a mismatch prints only the short message, not both streams.
        EXPECT_TRUE(ours == libcups_stream(page)) << "the bytes differ from libcups'";
    }
}

TEST(PwgLines, RefusesLinesOfPartPixels) {
    // Both sizes are refused with std::invalid_argument: 10 bytes is not a whole number of 3-byte
    // pixels, and a unit of 2 is refused even though 12 divides evenly.
    EXPECT_THROW(pw::print::PwgLines(10, 3), std::invalid_argument);
    EXPECT_THROW(pw::print::PwgLines(12, 2), std::invalid_argument);
}

}  // namespace
