/*
 * Writes a PWG raster stream to a FILE. open_pwg wraps the file in a CupsPwgWriter; each add_page
 * writes a libcups-built page header, then the page's rows converted to black_1, sgray_8 or srgb_8
 * and coded by PwgLines; close ends the stream. The "RaS2" sync word goes out once, before the
 * first header or, for a stream with no pages, at close, tracked by started_. A failed fwrite
 * latches write_failed_, so every later put and close report failure.
 */
#include <cups/raster.h>

#include <cstring>
#include <string>
#include <vector>

#include "cups_parts.h"
#include "print/pwg_lines.h"
#include "print/rows_ahead.h"

namespace pw::print::cups {
namespace {

uint8_t gray_of(const uint8_t* rgb) {
    // Weights of 299/587/114 per 1000, rounded to nearest by the +500: pure red (255,0,0) gives
    // (76245+500)/1000 = 76.
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

// One page row in the PWG colour space: black_1 (1 = black), sgray_8 or srgb_8.
void convert_row(const PageImage& page, const uint8_t* in, bool black1, bool gray, uint8_t* out) {
    const int w = page.width;
    auto value = [&](int x) -> uint8_t {  // gray value of pixel x
        switch (page.format) {
            // A set white1 bit is white; pixel 0 is the most significant bit of byte 0.
            case RowFormat::white1: return (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            case RowFormat::gray8: return in[x];
            case RowFormat::rgb24: return gray_of(in + 3 * x);
        }
        // Reached only for a format outside the three cases, which then reads as white.
        return 255;
    };
    if (black1) {
        if (page.format == RowFormat::white1) {
            // In black_1 a set bit is black, so white1 input is just inverted; the padding bits
            // past the width are then cleared. With w = 10, w & 7 = 2 and the mask 0xFF << 6 keeps
            // only pixels 8 and 9 in byte 1.
            for (int i = 0; i < (w + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~in[i]);
            if (w & 7) out[(w + 7) / 8 - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
            return;
        }
        // Starting from zero leaves padding bits white; only pixels darker than 128 set their bit.
        std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
        for (int x = 0; x < w; ++x) {
            if (value(x) < 128) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    } else if (gray) {
        if (page.format == RowFormat::gray8) {
            std::memcpy(out, in, static_cast<size_t>(w));
            return;
        }
        for (int x = 0; x < w; ++x) out[x] = value(x);
    } else {
        if (page.format == RowFormat::rgb24) {
            std::memcpy(out, in, static_cast<size_t>(w) * 3);
            return;
        }
        for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = value(x);
    }
}

// The bytes libcups writes for a PWG page header ("RaS2" first when `first`):
// libcups knows the header's layout, and a memory stream takes them.
ssize_t append_to_string(void* ctx, unsigned char* data, size_t length) {
    // Reports every byte as written, so libcups never sees a short write.
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

// Accepts only exactly 4 + 1796 bytes beginning "RaS2"; later pages skip those 4 sync bytes.
bool header_bytes(cups_page_header2_t& h, bool first, std::string* out) {
    std::string bytes;
    cups_raster_t* r = cupsRasterOpenIO(&append_to_string, &bytes, CUPS_RASTER_WRITE_PWG);
    if (!r) return false;
    const bool ok = cupsRasterWriteHeader2(r, &h) != 0;
    cupsRasterClose(r);
    constexpr size_t kSync = 4, kHeader = 1796;
    if (!ok || bytes.size() != kSync + kHeader || bytes.compare(0, kSync, "RaS2") != 0) return false;
    out->append(bytes, first ? 0 : kSync, std::string::npos);
    return true;
}

// PWG raster pages: libcups makes each page's header, PwgLines codes the lines.
class CupsPwgWriter final : public PwgWriter {
public:
    bool add_page(const PageImage& page, const std::string& type, std::string* why) override;
    bool close(std::string* why) override;

    // Not owned: close flushes it but never closes it.
    FILE* out_ = nullptr;
    bool started_ = false;  // the stream's "RaS2" is out
    bool closed_ = false;
    bool write_failed_ = false;

private:
    bool put(std::string& bytes);
};

// Clears bytes even on failure so a buffer such as lines.out() can be refilled; returns false once
// any write has failed.
bool CupsPwgWriter::put(std::string& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) write_failed_ = true;
    bytes.clear();
    return !write_failed_;
}

bool CupsPwgWriter::add_page(const PageImage& page, const std::string& type, std::string* why) {
    if (closed_) {
        *why = "the PWG raster stream is closed";
        return false;
    }
    // xdpi and ydpi must be nonzero. 4960 px at 600 dpi gives 20997 hundredths of a millimetre; a
    // size pwgMediaForSize cannot match fails the page.
    const int width_hmm = static_cast<int>(page.width * 2540L / page.xdpi);
    const int height_hmm = static_cast<int>(page.height * 2540L / page.ydpi);
    pwg_media_t* media = pwgMediaForSize(width_hmm, height_hmm);
    cups_page_header2_t h;
    if (!media || !cupsRasterInitPWGHeader(&h, media, type.c_str(), page.xdpi, page.ydpi, "one-sided", nullptr)) {
        *why = "cannot describe a " + type + " PWG page";
        return false;
    }
    // Our page is the authority on its pixel size; the media table may round differently.
    h.cupsWidth = static_cast<unsigned>(page.width);
    h.cupsHeight = static_cast<unsigned>(page.height);
    // For black_1 at 4961 px: (4961 + 7) / 8 = 621 bytes.
    h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
    std::string header;
    if (!header_bytes(h, !started_, &header)) {
        *why = "the PWG page header could not be written";
        return false;
    }
    if (!put(header)) {
        *why = "the PWG page could not be written";
        return false;
    }
    // Set only after the header is written, so a page whose header fails leaves the next one to
    // write the sync word.
    started_ = true;
    const bool black1 = type == "black_1";
    const bool gray = type == "sgray_8";
    // The page's rows are made and converted on a second thread while this
    // one codes and writes the rows before them.
    std::vector<uint8_t> in(static_cast<size_t>(page.bytes_per_row()));
    // in is declared before rows, so the worker stops before the buffer it fills is destroyed, on
    // every return path.
    RowsAhead rows(page.height, h.cupsBytesPerLine, [&](int y, uint8_t* out) {
        page.row(y, in.data());
        convert_row(page, in.data(), black1, gray, out);
    });
    // Pixel size for coding: 3 bytes for srgb_8, otherwise 1.
    PwgLines lines(h.cupsBytesPerLine, h.cupsBitsPerPixel == 24 ? 3 : 1);
    constexpr size_t kWriteBytes = 256 * 1024;
    for (int y = 0; y < page.height; ++y) {
        // Polled every 64 rows, starting at row 0; rows already written stay in the stream.
        if ((y & 63) == 0 && page.keep_going && !page.keep_going()) {
            *why = "the document was aborted";
            return false;
        }
        lines.add(rows.next());
        // Coded bytes are flushed every 256 KiB to bound memory.
        if (lines.out().size() >= kWriteBytes && !put(lines.out())) {
            *why = "the PWG page could not be written";
            return false;
        }
    }
    lines.finish();
    if (!put(lines.out())) {
        *why = "the PWG page could not be written";
        return false;
    }
    return true;
}

bool CupsPwgWriter::close(std::string* why) {
    // Set first, so add_page refuses pages even when close reports failure.
    closed_ = true;
    if (!started_) {
        // A stream without pages is still one: its sync word alone.
        std::string sync = "RaS2";
        put(sync);
        started_ = true;
    }
    if (write_failed_ || std::fflush(out_) != 0) {
        *why = "the PWG raster stream could not be written";
        return false;
    }
    return true;
}

}  // namespace

// Never fails and writes nothing yet; the sync word waits for the first page or close.
std::unique_ptr<PwgWriter> open_pwg(FILE* out, std::string*) {
    auto w = std::make_unique<CupsPwgWriter>();
    w->out_ = out;
    return w;
}

}  // namespace pw::print::cups
