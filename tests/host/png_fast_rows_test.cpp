// The fast PNG rows (ISA-L inflate, our own unfiltering) against libpng on the
// same files: every kind the fast path covers, every filter type, image data cut
// into chunks at awkward places, and damaged files, which must fail exactly as
// libpng makes them fail.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/png_decoder.h"
#include "host_test_util.h"
#include "tools/sample_images.h"

using namespace lucentra;
using test::TempDir;

namespace {

struct Kind {
    const char* name;
    int colour_type, depth;
};

int channels_of(int colour_type) { return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1; }

// A PNG written here rather than by libpng, so that the test chooses each row's
// filter and where the image data is cut into chunks.
struct PngSpec {
    int width = 0, height = 0, colour_type = 0, depth = 8;
    std::vector<uint8_t> rows;         // unfiltered rows in the file's format
    std::vector<uint8_t> filters;      // per row; cycles when shorter than height
    std::vector<size_t> idat_pieces;   // sizes of the IDAT chunks (the last repeats); empty: one chunk
    int zlib_level = 6;

    size_t stride() const { return ((size_t)width * channels_of(colour_type) * depth + 7) / 8; }
    int bpp() const { return depth < 8 ? 1 : channels_of(colour_type) * depth / 8; }
};

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filtered stream, filter byte first in every row; a filter beyond 4 is
// written as it is over unfiltered bytes (a damaged file).
std::vector<uint8_t> filtered(const PngSpec& s) {
    const size_t n = s.stride();
    const int bpp = s.bpp();
    std::vector<uint8_t> out, zero(n, 0);
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* row = &s.rows[y * n];
        const uint8_t* up = y ? &s.rows[(y - 1) * n] : zero.data();
        const uint8_t f = s.filters.empty() ? 0 : s.filters[y % s.filters.size()];
        out.push_back(f);
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= (size_t)bpp ? row[i - bpp] : 0, b = up[i], c = i >= (size_t)bpp ? up[i - bpp] : 0;
            const int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
            out.push_back((uint8_t)(row[i] - pred));
        }
    }
    return out;
}

void chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    const size_t at = file.size();
    file.resize(at + 8);
    test::put_be32(file, at, (uint32_t)data.size());
    memcpy(&file[at + 4], type, 4);
    file.insert(file.end(), data.begin(), data.end());
    file.resize(file.size() + 4);
    test::put_be32(file, file.size() - 4, test::crc32(&file[at + 4], data.size() + 4));
}

// Makes every chunk's CRC right for its (changed) contents.
void fix_crcs(std::vector<uint8_t>& file) {
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = (size_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (at + 12 + length > file.size()) break;
        test::put_be32(file, at + 8 + length, test::crc32(&file[at + 4], length + 4));
        at += 12 + length;
    }
}

std::vector<uint8_t> encode(const PngSpec& s) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr(13, 0);
    test::put_be32(ihdr, 0, s.width);
    test::put_be32(ihdr, 4, s.height);
    ihdr[8] = (uint8_t)s.depth;
    ihdr[9] = (uint8_t)s.colour_type;
    chunk(file, "IHDR", ihdr);
    chunk(file, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    const std::vector<uint8_t> raw = filtered(s);
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> z(size);
    if (compress2(z.data(), &size, raw.data(), raw.size(), s.zlib_level) != Z_OK) throw std::runtime_error("zlib");
    z.resize(size);
    size_t at = 0, piece = 0;
    do {
        size_t n = s.idat_pieces.empty() ? z.size() : s.idat_pieces[std::min(piece++, s.idat_pieces.size() - 1)];
        n = std::min(n, z.size() - at);
        chunk(file, "IDAT", std::vector<uint8_t>(z.begin() + at, z.begin() + at + n));
        at += n;
    } while (at < z.size());
    chunk(file, "IEND", {});
    return file;
}

// Rows with a little of everything: ramps, noise, flat runs, and a few levels
// at random (where Paeth's predictors tie).
std::vector<uint8_t> sample_rows(const PngSpec& s) {
    std::vector<uint8_t> rows(s.stride() * s.height);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rows.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const size_t x = i % s.stride(), y = i / s.stride();
        rows[i] = y % 4 == 3   ? 0xA5
                  : y % 4 == 1 ? (uint8_t)(((seed >> 16) & 3) * 40)
                               : (uint8_t)(x * 3 + y * 5 + ((seed >> 16) & 15));
    }
    return rows;
}

// What a reader hands out until it ends: the rows, then the error if any.
struct Outcome {
    std::vector<uint8_t> rows;
    int rows_read = 0;
    std::string error;
};

Outcome read_all(const std::string& path, PngRows how) {
    Outcome o;
    try {
        auto image = open_png_as(path, DecodeOptions{}, how);
        const PageInfo& info = image->page(0);
        auto reader = image->open_rows(0);
        std::vector<uint8_t> row(info.row_bytes());
        for (int y = 0; y < info.height; ++y) {
            reader->read(row.data());
            o.rows.insert(o.rows.end(), row.begin(), row.end());
            ++o.rows_read;
        }
    } catch (const DecodeError& e) {
        o.error = e.what();
    }
    return o;
}

const Kind kKinds[] = {
    {"gray 1", 0, 1},  {"gray 2", 0, 2},  {"gray 4", 0, 4},   {"gray 8", 0, 8},   {"gray 16", 0, 16}, {"RGB 8", 2, 8},
    {"RGB 16", 2, 16}, {"gray+alpha 8", 4, 8}, {"gray+alpha 16", 4, 16}, {"RGBA 8", 6, 8}, {"RGBA 16", 6, 16},
};

}  // namespace

TEST(PngFastRows, SameRowsAsLibpngForEveryKindFilterAndChunking) {
    TempDir dir;
    const std::string path = dir.file("k.png");
    struct Cut {
        const char* name;
        std::vector<size_t> pieces;
    } cuts[] = {{"one IDAT", {}}, {"the zlib header split, then 7-byte chunks", {1, 7}}, {"empty chunks between", {0, 5, 0, 300}}};
    for (const Kind& k : kKinds) {
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(k.name) + ", " + cut.name);
            PngSpec s;
            s.width = 37;  // not a whole number of bytes at 1, 2 and 4 bits
            s.height = 12;
            s.colour_type = k.colour_type;
            s.depth = k.depth;
            s.rows = sample_rows(s);
            s.filters = {0, 1, 2, 3, 4, 3, 4, 1};
            s.idat_pieces = cut.pieces;
            samples::write_bytes(path, encode(s));
            const Outcome fast = read_all(path, PngRows::fast_only), reference = read_all(path, PngRows::libpng);
            ASSERT_EQ(reference.error, "");
            EXPECT_EQ(fast.error, "");
            EXPECT_EQ(fast.rows, reference.rows);
        }
    }
}

TEST(PngFastRows, SixteenBitSamplesScaleAsLibpngDoesForEveryValue) {
    TempDir dir;
    PngSpec s;
    s.width = 256, s.height = 256, s.depth = 16;
    for (int v = 0; v < 65536; ++v) s.rows.push_back((uint8_t)(v >> 8)), s.rows.push_back((uint8_t)v);
    s.filters = {0};
    const std::string path = dir.file("all16.png");
    samples::write_bytes(path, encode(s));
    const Outcome fast = read_all(path, PngRows::fast_only), reference = read_all(path, PngRows::libpng);
    EXPECT_EQ(fast.error, "");
    EXPECT_EQ(fast.rows, reference.rows);
}

TEST(PngFastRows, LibpngsPngsAndTheKindsLeftToLibpng) {
    // Files from libpng's own writer (its filter choice and chunking), and the
    // kinds the fast path leaves alone, which still decode through the default.
    TempDir dir;
    const std::string path = dir.file("l.png");
    samples::Raster rgb(300, 40, 3, 8);
    for (size_t i = 0; i < rgb.data.size(); ++i) rgb.data[i] = (uint8_t)(i * 7 % 251 + (i / 900) % 5);
    samples::PngOptions o;
    o.colour_type = 2;
    samples::write_png(path, rgb, o);
    Outcome fast = read_all(path, PngRows::fast_only), reference = read_all(path, PngRows::libpng);
    EXPECT_EQ(fast.error, "");
    EXPECT_EQ(fast.rows, reference.rows);

    struct Left {
        const char* name;
        samples::PngOptions options;
        int channels;
    } left[] = {{"interlaced", {}, 1}, {"gray with tRNS", {}, 1}, {"palette", {}, 1}};
    left[0].options.interlace = true;
    left[1].options.trns = {0, 7};
    left[2].options.colour_type = 3;
    left[2].options.palette = {{10, 20, 30}, {200, 100, 0}};
    for (const Left& l : left) {
        SCOPED_TRACE(l.name);
        samples::Raster r(9, 5, 1, 8);
        for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = (uint8_t)(l.options.colour_type == 3 ? i % 2 : i * 5);
        samples::write_png(path, r, l.options);
        EXPECT_NE(read_all(path, PngRows::fast_only).error.find("left to libpng"), std::string::npos);
        EXPECT_EQ(read_all(path, PngRows::fast).rows, read_all(path, PngRows::libpng).rows);
    }
}

TEST(PngFastRows, DamagedFilesFailAsLibpngMakesThemFail) {
    TempDir dir;
    const std::string path = dir.file("d.png");
    PngSpec s;
    s.width = 40, s.height = 30, s.colour_type = 2;
    s.rows = sample_rows(s);
    s.filters = {1, 2, 3, 4};
    s.idat_pieces = {200};
    const std::vector<uint8_t> good = encode(s);
    // Where the image data is: after the signature, IHDR (25) and tEXt (21).
    const size_t data_at = 8 + 25 + 21 + 8, idat_end = good.size() - 12;

    struct Damage {
        std::string name;
        std::vector<uint8_t> bytes;
        bool fast_path_stops;  // the fast path itself must notice, not just libpng
    };
    std::vector<Damage> damages;
    for (size_t cut = data_at; cut < good.size(); cut += 97)
        damages.push_back({"cut at " + std::to_string(cut), {good.begin(), good.begin() + cut}, cut < idat_end});
    {
        auto b = good;
        b[data_at + 450] ^= 0x10;  // inside the second chunk, CRC left as it was
        damages.push_back({"bad CRC", b, true});
    }
    for (size_t at : {data_at + 2, data_at + 90, data_at + 600, idat_end - 6}) {
        // Deflate data (the last: its Adler-32) damaged with the chunks' CRCs
        // made right again: only the inflater can tell.
        auto b = good;
        b[at] ^= 0x5A;
        fix_crcs(b);
        damages.push_back({"deflate data at " + std::to_string(at), b, at == idat_end - 6});
    }
    {
        PngSpec bad = s;
        bad.filters = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 9};  // row 14 says filter 9
        damages.push_back({"bad filter type", encode(bad), true});
    }
    {
        PngSpec more = s;
        more.height = 31;  // one row more data than the header claims
        more.rows = sample_rows(more);
        auto b = encode(more);
        test::put_be32(b, 8 + 8 + 4, 30);
        fix_crcs(b);
        damages.push_back({"more data than rows", b, true});
    }
    {
        auto b = good;
        b.resize(idat_end);  // no IEND
        damages.push_back({"no IEND", b, false});
    }

    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        samples::write_bytes(path, d.bytes);
        const Outcome reference = read_all(path, PngRows::libpng), fast = read_all(path, PngRows::fast);
        EXPECT_EQ(fast.error, reference.error);
        EXPECT_EQ(fast.rows_read, reference.rows_read);
        EXPECT_EQ(fast.rows, reference.rows);
        if (d.fast_path_stops) {
            EXPECT_NE(read_all(path, PngRows::fast_only).error, "");
        }
    }
}

TEST(PngFastRows, AHuffmanTableZlibRefusesFailsWithLibpngsMessage) {
    // Found by comparing the two paths on fuzzed files: the second IDAT starts
    // a block whose distance code zlib calls incomplete ("invalid distances
    // set") before inflating any of it, while ISA-L decodes the block. The
    // fast path gives the rows it could, then libpng's message.
    static const uint8_t file[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x09, 0x08, 0x00, 0x00, 0x00, 0x00, 0xfc, 0x9d, 0xe8,
        0x97, 0x00, 0x00, 0x00, 0x32, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x15, 0x8d, 0x4d, 0x4b, 0x02,
        0x51, 0x18, 0x85, 0xcf, 0x9d, 0x2b, 0xc6, 0x98, 0x81, 0xd5, 0xd8, 0xd4, 0x46, 0x89, 0x71, 0x71,
        0x24, 0xb4, 0x45, 0xb4, 0x28, 0x75, 0x21, 0xc8, 0xac, 0xdf, 0x9f, 0x7a, 0x7f, 0x81, 0x04, 0x4a,
        0x84, 0x08, 0x82, 0xab, 0x77, 0x11, 0x19, 0xb4, 0xf1, 0x63, 0x0a, 0x8d, 0x0d, 0x02, 0xd4, 0x00,
        0x00, 0x00, 0x32, 0x49, 0x44, 0x41, 0x54, 0x4c, 0x06, 0xb4, 0x95, 0xb7, 0xc5, 0xb3, 0x39, 0x3c,
        0x00, 0x00, 0xfc, 0x9d, 0xe8, 0x97, 0x00, 0x00, 0x00, 0x32, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c,
        0x15, 0x8d, 0x4d, 0x4b, 0x02, 0x51, 0x18, 0x85, 0xcf, 0x81, 0xd5, 0xd8, 0xd4, 0x46, 0x89, 0x85,
        0x0d, 0xec, 0x33, 0xdc, 0xe3, 0x2d, 0x42, 0x60, 0x82,
    };
    TempDir dir;
    const std::string path = dir.file("huffman.png");
    samples::write_bytes(path, std::vector<uint8_t>(file, file + sizeof file));
    const Outcome reference = read_all(path, PngRows::libpng), fast = read_all(path, PngRows::fast);
    ASSERT_NE(reference.error.find("invalid distances set"), std::string::npos) << reference.error;
    EXPECT_EQ(fast.error, reference.error);
    ASSERT_GE(fast.rows.size(), reference.rows.size());
    EXPECT_TRUE(std::equal(reference.rows.begin(), reference.rows.end(), fast.rows.begin()));
}
