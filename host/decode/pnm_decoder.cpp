/*
 * Decodes netpbm P1 to P6 pages into 8-bit gray or RGB rows. PnmFile reads the header once to size
 * the page and check that the file holds enough bytes for it. open_rows builds a PnmRowReader,
 * which reopens the file, rereads the header and insists that width and height still match. Rows
 * are then parsed from decimal text (P1 to P3) or read as raw bytes (P4 to P6), scaled to 0 to
 * 255, with bitmaps inverted so that a set bit comes out black. Every failure throws DecodeError
 * naming the path.
 */
#include "decode/pnm_decoder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode/decode_common.h"

namespace lucentra {
namespace {

struct PnmHeader {
    int kind = 0;  // 1 to 6, the digit after 'P'
    int64_t width = 0, height = 0;
    unsigned maxval = 1;
    long data_offset = 0;  // first byte of the pixels
};

class PnmStream {
public:
    explicit PnmStream(const std::string& path) : path_(path) {
        file_ = fopen(path.c_str(), "rb");
        if (!file_) throw DecodeError(decode_message(path, -1, std::string("cannot open: ") + strerror(errno)));
        setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    }
    ~PnmStream() { fclose(file_); }
    PnmStream(const PnmStream&) = delete;
    PnmStream& operator=(const PnmStream&) = delete;

    FILE* file() { return file_; }

    [[noreturn]] void fail(const std::string& what) const { throw DecodeError(decode_message(path_, -1, what)); }

    // Skips whitespace and comments, then reads a decimal number (header fields
    // and the samples of the plain formats). `one_digit` limits it to one digit, as
    // P1 allows "0101" without separators.
    int64_t number(const char* what, bool one_digit = false) {
        int c = fgetc(file_);
        // A '#' skips through the end of its line and the loop then reads on, so comments may sit
        // between any two fields, sample data included.
        while (c != EOF && (isspace(c) || c == '#')) {
            if (c == '#')
                while (c != EOF && c != '\n' && c != '\r') c = fgetc(file_);
            c = fgetc(file_);
        }
        if (c == EOF) fail(std::string("truncated PNM data (") + what + ")");
        if (!isdigit(c)) fail(std::string("malformed PNM ") + what);
        int64_t value = 0;
        do {
            value = value * 10 + (c - '0');
            // The bound is checked after each digit, so a long run of digits fails well before
            // int64 could overflow, and an absurd width or sample value is refused.
            if (value > 1000000000) fail(std::string("malformed PNM ") + what);
            if (one_digit) return value;
            c = fgetc(file_);
        } while (c != EOF && isdigit(c));
        // The byte after the number is pushed back for the next read; for binary formats that byte
        // is the single separator that header() then consumes.
        if (c != EOF) ungetc(c, file_);
        return value;
    }

    PnmHeader header() {
        PnmHeader h;
        int p = fgetc(file_), k = fgetc(file_);
        if (p != 'P' || k < '1' || k > '6') fail("not a PNM file");
        h.kind = k - '0';
        h.width = number("width");
        h.height = number("height");
        // P1 and P4 have no maxval field, and 1 is used for them.
        h.maxval = (h.kind == 1 || h.kind == 4) ? 1 : (unsigned)number("maxval");
        if (h.maxval < 1 || h.maxval > 65535) fail("PNM maxval out of range (1 to 65535)");
        // Exactly one whitespace byte separates the header from binary pixels.
        if (h.kind >= 4) {
            int c = fgetc(file_);
            if (c == EOF || !isspace(c)) fail("malformed PNM header");
        }
        // Kept so PnmFile can add the least pixel size to it when checking the file is long
        // enough.
        h.data_offset = ftell(file_);
        return h;
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

class PnmRowReader : public RowReader {
public:
    PnmRowReader(const std::string& path, const PageInfo& page) : stream_(path), page_(page) {
        header_ = stream_.header();
        if (header_.width != page_.width || header_.height != page_.height)
            stream_.fail("the file changed while it was being printed");
        // P4 packs eight pixels a byte, rounding up (width 10 takes 2 bytes). P5 and P6 take two
        // bytes a sample once maxval exceeds 255. Plain formats leave raw_ empty, since they are
        // parsed number by number.
        const size_t samples = (size_t)page_.width * (header_.kind == 3 || header_.kind == 6 ? 3 : 1);
        if (header_.kind == 4)
            raw_.resize(((size_t)page_.width + 7) / 8);
        else if (header_.kind >= 5)
            raw_.resize(samples * (header_.maxval > 255 ? 2 : 1));
    }

    void read(uint8_t* out) override {
        if (next_ >= page_.height) stream_.fail("read past the last row");
        const size_t samples = (size_t)page_.width * page_.channels;
        const unsigned maxval = header_.maxval;
        // Rounds to the nearest 8-bit value. For maxval 15 and v 7: (1785 + 7) / 15 = 119. Values
        // above maxval are clamped first, and v * 255 stays within unsigned for v up to 65535.
        auto scale = [maxval](unsigned v) -> uint8_t {
            if (v > maxval) v = maxval;
            return (uint8_t)((v * 255u + maxval / 2) / maxval);
        };
        if (header_.kind <= 3) {
            for (size_t i = 0; i < samples; ++i) {
                unsigned v = (unsigned)stream_.number("samples", header_.kind == 1);
                // In P1 a 1 is black, so 1 becomes 0 and 0 becomes 255; other formats scale.
                out[i] = header_.kind == 1 ? (v ? 0 : 255) : scale(v);
            }
        } else {
            if (fread(raw_.data(), 1, raw_.size(), stream_.file()) != raw_.size())
                stream_.fail("truncated PNM data at row " + std::to_string(next_ + 1) + " of " +
                             std::to_string(page_.height));
            if (header_.kind == 4) {
                for (int x = 0; x < page_.width; ++x) out[x] = (raw_[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
            } else if (maxval > 255) {
                // Binary 16-bit samples are big-endian: high byte first.
                for (size_t i = 0; i < samples; ++i) out[i] = scale((unsigned)raw_[2 * i] << 8 | raw_[2 * i + 1]);
            } else if (maxval == 255) {
                // maxval 255 is already the output scale, so the bytes are copied as they are.
                memcpy(out, raw_.data(), samples);
            } else {
                for (size_t i = 0; i < samples; ++i) out[i] = scale(raw_[i]);
            }
        }
        ++next_;
    }

private:
    PnmStream stream_;
    PageInfo page_;
    PnmHeader header_;
    std::vector<uint8_t> raw_;
    int next_ = 0;
};

class PnmFile : public ImageFile {
public:
    PnmFile(const std::string& path, const DecodeOptions& options) : ImageFile(path, options) {
        PnmStream stream(path);
        PnmHeader header = stream.header();
        check_page_size(path, -1, header.width, header.height, options.limits);
        // Binary pixels take a known size; plain ones at least a digit each (and
        // a separator, except the bits of a plain bitmap).
        const uint64_t pixels = (uint64_t)header.width * (uint64_t)header.height;
        // P1 digits may run together, so a pixel needs at least one byte. Plain gray and RGB need
        // a digit per sample with a separator between each, hence 2n-1: four samples need at least
        // "0 0 0 0", 7 bytes.
        const uint64_t samples = pixels * (header.kind == 3 || header.kind == 6 ? 3 : 1);
        uint64_t least = 0;
        switch (header.kind) {
        case 1: least = pixels; break;
        case 2:
        case 3: least = 2 * samples - 1; break;
        case 4: least = (uint64_t)header.height * (((uint64_t)header.width + 7) / 8); break;
        default: least = samples * (header.maxval > 255 ? 2 : 1); break;
        }
        check_data_fits(path, -1, file_size(stream.file()), (uint64_t)header.data_offset + least, header.width,
                        header.height);
        PageInfo page;
        page.width = (int)header.width;
        page.height = (int)header.height;
        page.has_colour = header.kind == 3 || header.kind == 6;
        page.channels = page.has_colour ? 3 : 1;
        page.bilevel = header.kind == 1 || header.kind == 4;
        page.source_bits = page.bilevel ? 1 : (header.maxval > 255 ? 16 : 8);
        choose_resolution(page, 0, 0, options);
        // Indexed by kind 1 to 6; the empty entry at 0 is never used.
        static const char* kinds[] = {"", "plain bitmap", "plain gray", "plain RGB", "bitmap", "gray", "RGB"};
        page.format = std::string("PNM ") + kinds[header.kind];
        pages_.push_back(page);
    }

    std::unique_ptr<RowReader> open_rows(int index) const override {
        return std::make_unique<PnmRowReader>(path_, page(index));
    }
};

}  // namespace

std::unique_ptr<ImageFile> open_pnm(const std::string& path, const DecodeOptions& options) {
    return std::make_unique<PnmFile>(path, options);
}

}  // namespace lucentra
