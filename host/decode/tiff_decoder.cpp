/*
 * Decodes TIFF pages into 8-bit gray or RGB rows through libtiff. TiffFile walks every directory
 * once on open, refuses more than max_pages, and records each page's layout and PageInfo.
 * open_rows gives a TiffRowReader whose TiffRawRows opens its own handle, rereads the layout and
 * fails if the file has changed. Each read() has TiffRawRows fetch the stored samples of the next
 * row from strips, separate-plane strips or tiles. convert() then turns those samples into output
 * pixels, with shortcuts for 8-bit gray or RGB and for 1-bit bilevel. Rows are handed out strictly
 * in order from 0.
 */
#include "decode/tiff_decoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/decode_common.h"
#include "decode/tiff_handle.h"

namespace lucentra {
namespace {

// What one row of tiles may take in memory, every plane together.
constexpr uint64_t kMaxTileRowBytes = 512ull << 20;

// Pages are numbered in messages only when a file has more than one.
int message_page(int index, int count) { return count > 1 ? index : -1; }

void go_to_page(TiffHandle& handle, const std::string& path, int index, int count) {
    if (!TIFFSetDirectory(handle.get(), (tdir_t)index))
        throw DecodeError(decode_message(path, message_page(index, count),
                                         "cannot read the page (" + handle.messages().text() + ")"));
}

// Produces the raw stored samples of one row: all samples interleaved (one
// buffer) or one buffer per plane, from one libtiff handle. Interleaved strips
// stream scanline by scanline. Separate planes are read a strip at a time, the
// strips of every plane that hold the row together (a scanline reader would
// start a plane's strip again at each change of plane). Tiles are read one row
// of tiles at a time.
class TiffRawRows {
public:
    TiffRawRows(const std::string& path, int index, int count, const TiffLayout& expected, const DecodeLimits& limits)
        : path_(path), page_(message_page(index, count)), handle_(path) {
        // Separate planes get one row buffer per sample; interleaved data uses a single buffer.
        const int planes = expected.planar_separate ? expected.samples : 1;
        go_to_page(handle_, path, index, count);
        layout_ = read_tiff_layout(handle_.get(), handle_.messages(), path, page_, limits);
        // Every field that sizes a buffer or chooses a conversion is compared, since a file
        // rewritten after TiffFile read it could otherwise overrun those buffers.
        if (layout_.width != expected.width || layout_.height != expected.height || layout_.bits != expected.bits ||
            layout_.samples != expected.samples || layout_.model != expected.model ||
            layout_.tiled != expected.tiled || layout_.planar_separate != expected.planar_separate)
            throw DecodeError(decode_message(path, page_, "the file changed while it was being printed"));

        TIFF* tif = handle_.get();
        tmsize_t scanline = TIFFScanlineSize(tif);
        if (scanline <= 0) throw error("cannot size a scanline");
        // For separate planes libtiff's scanline size is that of one plane's row, so each plane's
        // buffer holds exactly one row of it.
        rows_.assign(planes, std::vector<uint8_t>((size_t)scanline));
        if (!layout_.tiled && planes > 1) {
            uint32_t rows_per_strip = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
            // The clamp keeps y / rows_per_strip_ from dividing by zero and stops a strip from
            // claiming more rows than the page has.
            rows_per_strip_ = std::clamp<uint32_t>(rows_per_strip, 1, layout_.height);
            strip_size_ = TIFFStripSize(tif);
            // A strip must hold at least rows_per_strip_ scanlines; next_planes copies from
            // offsets up to that size.
            if (strip_size_ <= 0 || (uint64_t)strip_size_ < (uint64_t)scanline * rows_per_strip_)
                throw error("cannot size a strip");
            // A strip of every plane is held; a header can claim strips far
            // larger than its data. The buffers are left uninitialised, so only
            // what is decoded takes memory.
            if ((uint64_t)strip_size_ * planes > kMaxTileRowBytes)
                throw error("the page's strips are too large (" + std::to_string(rows_per_strip_) + " rows each)");
            for (int plane = 0; plane < planes; ++plane)
                strips_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[(size_t)strip_size_]));
        }
        if (layout_.tiled) {
            tile_size_ = TIFFTileSize(tif);
            tile_row_bytes_ = TIFFTileRowSize(tif);
            if (tile_size_ <= 0 || tile_row_bytes_ <= 0) throw error("cannot size a tile");
            // Rounded up, so a partial tile at the right edge counts: width 1000 with 256-pixel
            // tiles gives 4.
            tiles_across_ = (layout_.width + layout_.tile_width - 1) / layout_.tile_width;
            // A row of tiles is held per plane; a header can claim tiles far
            // larger than the page.
            if ((uint64_t)tile_size_ * tiles_across_ * planes > kMaxTileRowBytes)
                throw error("the page's tiles are too large (" + std::to_string(layout_.tile_width) + " x " +
                            std::to_string(layout_.tile_height) + " pixels)");
            // Each plane holds one row of tiles side by side, tile_size_ bytes apart.
            tile_rows_.assign(planes, std::vector<uint8_t>((size_t)tile_size_ * tiles_across_));
        }
    }

    const TiffLayout& layout() const { return layout_; }
    const std::vector<std::vector<uint8_t>>& rows() const { return rows_; }

    // Tiled goes first; strips_ is filled only for separate planes stored in strips, and
    // everything else streams scanlines.
    void next(uint32_t y) {
        if (layout_.tiled)
            next_tiled(y);
        else if (!strips_.empty())
            next_planes(y);
        else
            next_stripped(y);
    }

private:
    DecodeError error(const std::string& what, TiffMessages* messages = nullptr) const {
        std::string text = what;
        if (messages) text += " (" + messages->text() + ")";
        return DecodeError(decode_message(path_, page_, text));
    }

    DecodeError corrupt_at(uint32_t y) {
        return error("corrupt or truncated data at row " + std::to_string(y + 1) + " of " +
                         std::to_string(layout_.height),
                     &handle_.messages());
    }

    void next_stripped(uint32_t y) {
        handle_.messages().clear();
        // A data warning counts as failure as well as a negative return, so damage libtiff only
        // warns about still stops the page.
        if (TIFFReadScanline(handle_.get(), rows_[0].data(), y, 0) < 0 || handle_.messages().warned_data)
            throw corrupt_at(y);
    }

    void next_planes(uint32_t y) {
        // strip_row_ is the strip row currently loaded in strips_, and UINT32_MAX means none is.
        const uint32_t strip_row = y / rows_per_strip_;
        if (strip_row != strip_row_) {
            const uint32_t top = strip_row * rows_per_strip_;
            // The last strip may be short: with height 100 and 32 rows a strip, the strip at top
            // 96 needs only 4 scanlines.
            const size_t wanted = rows_[0].size() * std::min(rows_per_strip_, (uint32_t)layout_.height - top);
            for (size_t plane = 0; plane < strips_.size(); ++plane) {
                handle_.messages().clear();
                const uint32_t strip = TIFFComputeStrip(handle_.get(), top, (uint16_t)plane);
                tmsize_t got = TIFFReadEncodedStrip(handle_.get(), strip, strips_[plane].get(), strip_size_);
                if (got < 0 || (size_t)got < wanted || handle_.messages().warned_data) {
                    // Marked as not loaded, so a later call reloads instead of copying from strips
                    // that were only partly filled.
                    strip_row_ = UINT32_MAX;
                    throw corrupt_at(top);
                }
            }
            strip_row_ = strip_row;
        }
        const size_t offset = rows_[0].size() * (y % rows_per_strip_);
        for (size_t plane = 0; plane < rows_.size(); ++plane)
            memcpy(rows_[plane].data(), strips_[plane].get() + offset, rows_[plane].size());
    }

    void next_tiled(uint32_t y) {
        TiffHandle& handle = handle_;
        const uint32_t in_tile = y % layout_.tile_height;
        // A row of tiles is read at the top of each tile row, or whenever y does not follow the
        // last row read. last_ starts at UINT32_MAX, so last_ + 1 wraps to 0 and the first call
        // with y 0 loads as well.
        if (in_tile == 0 || y != last_ + 1) {
            const uint32_t top = y - in_tile;
            for (size_t plane = 0; plane < tile_rows_.size(); ++plane) {
                for (uint32_t t = 0; t < tiles_across_; ++t) {
                    handle.messages().clear();
                    if (TIFFReadTile(handle.get(), tile_rows_[plane].data() + (size_t)t * tile_size_,
                                     t * layout_.tile_width, top, 0, (uint16_t)plane) < 0 ||
                        handle.messages().warned_data)
                        throw error("corrupt or truncated tile at row " + std::to_string(top + 1), &handle.messages());
                }
            }
        }
        last_ = y;
        for (size_t plane = 0; plane < rows_.size(); ++plane) {
            std::vector<uint8_t>& row = rows_[plane];
            size_t offset = 0;
            // Tiles overhang the right edge, and the last one gives only what fills the row: for
            // 8-bit gray at width 1000 with 256-pixel tiles, that is 256, 256, 256, then 232
            // bytes.
            for (uint32_t t = 0; t < tiles_across_ && offset < row.size(); ++t) {
                size_t n = std::min((size_t)tile_row_bytes_, row.size() - offset);
                memcpy(row.data() + offset,
                       tile_rows_[plane].data() + (size_t)t * tile_size_ + (size_t)in_tile * tile_row_bytes_, n);
                offset += n;
            }
        }
    }

    std::string path_;
    int page_;
    TiffHandle handle_;
    TiffLayout layout_;
    std::vector<std::vector<uint8_t>> rows_;
    // Separate planes in strips: the strip of each plane holding strip_row_.
    std::vector<std::unique_ptr<uint8_t[]>> strips_;
    tmsize_t strip_size_ = 0;
    uint32_t rows_per_strip_ = 1, strip_row_ = UINT32_MAX;
    std::vector<std::vector<uint8_t>> tile_rows_;
    tmsize_t tile_size_ = 0, tile_row_bytes_ = 0;
    uint32_t tiles_across_ = 0;
    uint32_t last_ = UINT32_MAX;
};

class TiffRowReader : public RowReader {
public:
    TiffRowReader(const std::string& path, int index, int count, const TiffLayout& layout, const PageInfo& page,
                  const DecodeLimits& limits)
        : raw_(path, index, count, layout, limits), page_(page), path_(path), message_page_(message_page(index, count)) {}

    void read(uint8_t* out) override {
        // next_ only advances, so rows must be read in order and each one only once.
        if (next_ >= (uint32_t)page_.height)
            throw DecodeError(decode_message(path_, message_page_, "read past the last row"));
        raw_.next(next_);
        convert(out);
        ++next_;
    }

private:
    // Sample s of pixel x, 8 bits.
    unsigned sample(uint32_t x, int s) const {
        const TiffLayout& l = raw_.layout();
        unsigned v = l.planar_separate ? packed_sample(raw_.rows()[s].data(), x, l.bits)
                                       : packed_sample(raw_.rows()[0].data(), (size_t)x * l.samples + s, l.bits);
        // Samples narrower than 8 bits are widened to 8 bits, except palette indices, which must
        // stay as they are to index the palette.
        return l.bits < 8 && l.model != TiffModel::Palette ? widen_sample(v, l.bits) : v;
    }

    unsigned compose(unsigned v, unsigned alpha) const {
        // A sample not premultiplied goes to over_white. A premultiplied one already carries its
        // share of alpha, so white's share 255 - alpha is added and the sum clamped: v 100 with
        // alpha 128 gives 227.
        if (!raw_.layout().alpha_premultiplied) return over_white(v, alpha);
        return std::min(255u, v + 255u - alpha);
    }

    void convert(uint8_t* out) const {
        const TiffLayout& l = raw_.layout();
        const uint32_t w = l.width;
        const uint8_t* row = raw_.rows()[0].data();
        // The common stored forms go without per-sample dispatch.
        if (!l.planar_separate && l.alpha_sample < 0 && l.bits == 8) {
            if (l.model == TiffModel::Gray && l.samples == 1) {
                if (l.min_is_white)
                    for (uint32_t x = 0; x < w; ++x) out[x] = 255 - row[x];
                else
                    memcpy(out, row, w);
                return;
            }
            if (l.model == TiffModel::Rgb && l.samples == 3) {
                memcpy(out, row, (size_t)w * 3);
                return;
            }
        }
        if (l.model == TiffModel::Gray && l.bits == 1 && l.samples == 1) {
            // The byte a set bit becomes: 0, black, when MinIsWhite is set, otherwise 255.
            const uint8_t ink = l.min_is_white ? 0 : 255;
            // Eight pixels a stored byte, from a table of what each byte becomes
            // (a fax page is 216 bytes a row, a bit at a time is 1728 steps).
            if (bilevel_ink_ != ink || bilevel_.empty()) {
                bilevel_.resize(256);
                for (unsigned b = 0; b < 256; ++b) {
                    uint8_t px[8];
                    for (int k = 0; k < 8; ++k) px[k] = (b & (0x80u >> k)) ? ink : (uint8_t)(255 - ink);
                    // Each uint64_t holds the eight output bytes in memory order, so copying it
                    // back writes them left to right whatever the machine's byte order.
                    memcpy(&bilevel_[b], px, 8);
                }
                bilevel_ink_ = ink;
            }
            const uint32_t whole = w / 8;
            for (uint32_t i = 0; i < whole; ++i) memcpy(out + 8 * (size_t)i, &bilevel_[row[i]], 8);
            // Pixels past the last whole byte: width 1730 uses 216 whole bytes, then 2 pixels from
            // byte 216.
            for (uint32_t x = whole * 8; x < w; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? ink : 255 - ink;
            return;
        }
        for (uint32_t x = 0; x < w; ++x) {
            // Without an alpha sample, alpha is 255 and compose is skipped.
            unsigned alpha = l.alpha_sample >= 0 ? sample(x, l.alpha_sample) : 255;
            unsigned r, g, b;
            switch (l.model) {
            case TiffModel::Gray:
                r = g = b = l.min_is_white ? 255 - sample(x, 0) : sample(x, 0);
                break;
            case TiffModel::Rgb:
                r = sample(x, 0), g = sample(x, 1), b = sample(x, 2);
                break;
            case TiffModel::Palette: {
                // Three bytes an entry, indexed by the raw sample, which sample() leaves unwidened
                // for palettes.
                const uint8_t* entry = &l.palette[3 * sample(x, 0)];
                r = entry[0], g = entry[1], b = entry[2];
                break;
            }
            case TiffModel::Cmyk: {
                // Each of C, M and Y is inverted and scaled by the inverted K: c 0 with k 128
                // gives (255 * 127) / 255 = 127.
                unsigned k = 255 - sample(x, 3);
                r = (255 - sample(x, 0)) * k / 255;
                g = (255 - sample(x, 1)) * k / 255;
                b = (255 - sample(x, 2)) * k / 255;
                break;
            }
            }
            if (alpha != 255) r = compose(r, alpha), g = compose(g, alpha), b = compose(b, alpha);
            if (page_.channels == 3) {
                out[3 * x] = (uint8_t)r, out[3 * x + 1] = (uint8_t)g, out[3 * x + 2] = (uint8_t)b;
            } else {
                out[x] = (uint8_t)r;  // gray models and gray palettes
            }
        }
    }

    TiffRawRows raw_;
    PageInfo page_;
    std::string path_;
    int message_page_;
    // Bilevel rows: the eight output pixels of every stored byte, made on first use.
    mutable std::vector<uint64_t> bilevel_;
    // -1 matches neither ink, so the first bilevel row always builds the table.
    mutable int bilevel_ink_ = -1;
    uint32_t next_ = 0;
};

class TiffFile : public ImageFile {
public:
    TiffFile(const std::string& path, const DecodeOptions& options) : ImageFile(path, options) {
        TiffHandle handle(path);
        handle.messages().clear();
        int count = 0;
        do {
            // The check comes before counting, so exactly max_pages directories pass and one more
            // throws.
            if (count >= options.limits.max_pages)
                throw DecodeError(decode_message(path, -1, "more than " + std::to_string(options.limits.max_pages) +
                                                               " pages"));
            ++count;
        } while (TIFFReadDirectory(handle.get()));
        // A damaged directory ends TIFFReadDirectory like the last one does; only
        // the error tells them apart, and pages must not go missing quietly.
        if (handle.messages().error[0])
            throw DecodeError(decode_message(path, -1, "unreadable TIFF directory (" + handle.messages().text() + ")"));

        for (int index = 0; index < count; ++index) {
            go_to_page(handle, path, index, count);
            TiffLayout layout = read_tiff_layout(handle.get(), handle.messages(), path, message_page(index, count),
                                                 options.limits);
            PageInfo page;
            page.width = (int)layout.width;
            page.height = (int)layout.height;
            page.source_bits = layout.bits;
            page.has_colour = layout.model == TiffModel::Rgb || layout.model == TiffModel::Cmyk ||
                              (layout.model == TiffModel::Palette && !layout.palette_gray);
            page.channels = page.has_colour ? 3 : 1;
            // Matches convert's bilevel shortcut, except that one also requires a single sample.
            page.bilevel = layout.model == TiffModel::Gray && layout.bits == 1 && layout.alpha_sample < 0;
            page.format = describe_tiff(layout);
            choose_resolution(page, layout.xres, layout.yres, options);
            pages_.push_back(page);
            layouts_.push_back(std::move(layout));
        }
    }

    std::unique_ptr<RowReader> open_rows(int index) const override {
        // Each reader opens its own handle, so readers do not share libtiff state; at() throws on
        // a page index out of range.
        return std::make_unique<TiffRowReader>(path_, index, page_count(), layouts_.at(index), page(index),
                                               options_.limits);
    }

private:
    std::vector<TiffLayout> layouts_;
};

}  // namespace

std::unique_ptr<ImageFile> open_tiff(const std::string& path, const DecodeOptions& options) {
    return std::make_unique<TiffFile>(path, options);
}

}  // namespace lucentra
