// The rows of a non-interlaced PNG taken straight from its IDAT chunks: the file
// is read through a buffer of our own, each chunk's CRC checked, the zlib stream
// inflated with ISA-L (about three times zlib's speed on scans) one row at a
// time, and each row unfiltered. Rows come in the file's own sample format: its
// bit depth and channels, 16-bit samples big-endian.
//
// It has no error messages of its own. Whatever it does not accept (a damaged or
// truncated file, a chunk it does not expect, a bad filter type, a zlib stream
// that does not end cleanly after the last row) stops it: next() returns nullptr
// and the caller hands the page to libpng, which reads the file again and reports
// the damage in its own words at its own row. That gives exactly libpng's
// behaviour because this reader stops no later than libpng would: it takes the
// image data in libpng's own pieces, checks a chunk's CRC as soon as its data is
// used up, the stream's end and checksum with the last row, and anything it is
// unsure of stops it at once.
//
// One exception, in data no encoder writes: zlib refuses a block whose Huffman
// code is incomplete before it inflates any of it, where ISA-L decodes it and
// stops only at a code that is not there, or at the checksum. Such a file still
// fails with libpng's message, naming libpng's row, but later, after the rows
// before were handed out.
//
// Memory: a 256 kB read buffer, the inflater's state (about 100 kB) and two rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lucentra {

struct PngLayout {
    uint32_t width = 0, height = 0;
    int bit_depth = 8;    // 1, 2, 4, 8 or 16
    int colour_type = 0;  // 0 gray, 2 RGB, 4 gray+alpha, 6 RGBA (palettes are libpng's)

    // Samples a pixel: 1, 3, 2 or 4 for the colour types above, 0 for others.
    int channels() const {
        switch (colour_type) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
        }
    }
};

class PngIdatRows {
public:
    // Opens `path`, reads its chunks up to the first image data and checks the
    // header against `layout`; stopped() tells whether that went well.
    PngIdatRows(const std::string& path, const PngLayout& layout);
    ~PngIdatRows();
    PngIdatRows(const PngIdatRows&) = delete;
    PngIdatRows& operator=(const PngIdatRows&) = delete;

    bool stopped() const { return stopped_; }
    // The next row, unfiltered (row_bytes() bytes, valid until the next call),
    // or nullptr once stopped.
    const uint8_t* next();
    size_t row_bytes() const { return stride_; }

private:
    struct Inflater;

    bool open(const std::string& path, const PngLayout& layout);
    bool fill();
    bool have(size_t n);
    bool read_exact(uint8_t* to, size_t n);
    bool skip_bytes(uint64_t n);
    bool next_idat();
    bool finish_chunk();
    bool feed();
    bool inflate_into(uint8_t* out, size_t n);
    bool drain_to_end();
    const uint8_t* stop();

    int fd_ = -1;
    bool stopped_ = true;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
    uint32_t chunk_left_ = 0;  // data bytes of the current IDAT not yet handed to the inflater
    uint32_t chunk_crc_ = 0;   // running CRC of the current IDAT
    bool in_chunk_ = false;    // an IDAT whose CRC is still to be checked
    std::unique_ptr<Inflater> inflater_;
    size_t stride_ = 0;
    int bpp_ = 1;
    uint32_t height_ = 0, next_row_ = 0;
    std::vector<uint8_t> current_, prior_;  // filter byte + row each
};

}  // namespace lucentra
