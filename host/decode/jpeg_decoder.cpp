/*
 * Decodes single-page JPEG files through libjpeg. JpegFile opens the file once to read its header,
 * check the page against the limits and the file's length, read the JFIF density, and describe the
 * page. Each JpegRowReader reopens the file, rereads the header and starts decompression. Every
 * libjpeg call goes through a small function that sets the jump target first, so a libjpeg error
 * comes back as false there and the caller throws DecodeError with the formatted text. Gray and
 * RGB rows decode in place, while CMYK and YCCK are requested as CMYK and multiplied into RGB.
 */
#include "decode/jpeg_decoder.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "decode/decode_common.h"

namespace lucentra {
namespace {

// libjpeg's error exit must not return; it jumps back into the function that
// made the libjpeg call. Those functions hold only trivially destructible locals.
struct JpegHandle {
    jpeg_decompress_struct cinfo{};
    struct Errors {
        jpeg_error_mgr mgr;
        jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
        // Set by on_jpeg_message and never cleared, so once the file has ended every later row
        // fails.
        bool premature_end;
    } errors{};
    FILE* file = nullptr;
    // The decompressor is destroyed only if jpeg_create_decompress ran.
    bool created = false;

    ~JpegHandle() {
        if (created) jpeg_destroy_decompress(&cinfo);
        if (file) fclose(file);
    }
};

void on_jpeg_error(j_common_ptr cinfo) {
    // This cast holds because mgr is Errors' first member and cinfo->err points at it.
    auto* errors = reinterpret_cast<JpegHandle::Errors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    // Jumps to whichever of read_jpeg_header, start_jpeg or read_jpeg_row last called setjmp; that
    // function then returns false.
    longjmp(errors->jump, 1);
}

void on_jpeg_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegHandle::Errors*>(cinfo->err);
    // A file that ends early would otherwise be finished with gray rows.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        errors->premature_end = true;
        (*cinfo->err->format_message)(cinfo, errors->message);
    }
}

struct JpegHeader {
    unsigned width = 0, height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    bool inverted_cmyk = false;  // Adobe writes CMYK inverted
    double xres = 0, yres = 0;
    bool progressive = false;
    uint64_t least_bytes = 0;  // the smallest file that can hold the page's data
};

bool read_jpeg_header(JpegHandle& handle, JpegHeader* header) {
    // Each libjpeg entry point needs its own setjmp, because the jump target must be a frame that
    // is still live.
    if (setjmp(handle.errors.jump)) return false;
    jpeg_create_decompress(&handle.cinfo);
    handle.created = true;
    // libjpeg's own working memory stays bounded whatever the header says.
    handle.cinfo.mem->max_memory_to_use = 1024L << 20;
    jpeg_stdio_src(&handle.cinfo, handle.file);
    jpeg_read_header(&handle.cinfo, TRUE);
    header->width = handle.cinfo.image_width;
    header->height = handle.cinfo.image_height;
    header->components = handle.cinfo.num_components;
    header->space = handle.cinfo.jpeg_color_space;
    header->inverted_cmyk = handle.cinfo.saw_Adobe_marker;
    header->progressive = handle.cinfo.progressive_mode;
    if (header->progressive) {
        // A progressive page is decoded whole into coefficients before its first
        // row; its first scan codes every block of a component in a bit at least.
        const jpeg_decompress_struct& c = handle.cinfo;
        uint64_t fewest = UINT64_MAX;
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& comp = c.comp_info[i];
            // A zero maximum factor stops the loop before any component is counted, leaving
            // least_bytes 0 and the length check passing.
            if (c.max_h_samp_factor <= 0 || c.max_v_samp_factor <= 0) break;
            uint64_t w = ((uint64_t)c.image_width * comp.h_samp_factor + c.max_h_samp_factor - 1) / c.max_h_samp_factor;
            uint64_t h = ((uint64_t)c.image_height * comp.v_samp_factor + c.max_v_samp_factor - 1) / c.max_v_samp_factor;
            // For 2658 x 3262 with 4:2:0 chroma, a chroma plane is 1329 x 1631, which is 167 x 204
            // = 34068 blocks. One bit per block gives least_bytes 4258. Baseline files keep
            // least_bytes 0.
            fewest = std::min(fewest, ((w + 7) / 8) * ((h + 7) / 8));
        }
        header->least_bytes = fewest == UINT64_MAX ? 0 : fewest / 8;
    }
    // Unit 1 is dots per inch and unit 2 dots per centimetre. Unit 0 is only an aspect ratio, so
    // the resolution stays 0 and counts as not stated. For example, 118 dots/cm becomes 299.72,
    // which choose_resolution then takes as 300.
    if (handle.cinfo.saw_JFIF_marker && (handle.cinfo.density_unit == 1 || handle.cinfo.density_unit == 2)) {
        double factor = handle.cinfo.density_unit == 2 ? 2.54 : 1.0;
        header->xres = handle.cinfo.X_density * factor;
        header->yres = handle.cinfo.Y_density * factor;
    }
    return true;
}

bool start_jpeg(JpegHandle& handle, J_COLOR_SPACE out_space) {
    if (setjmp(handle.errors.jump)) return false;
    // The output space must be set before jpeg_start_decompress, which fixes output_components
    // from it.
    handle.cinfo.out_color_space = out_space;
    jpeg_start_decompress(&handle.cinfo);
    return true;
}

bool read_jpeg_row(JpegHandle& handle, JSAMPROW row) {
    if (setjmp(handle.errors.jump)) return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&handle.cinfo, rows, 1) == 1 && !handle.errors.premature_end;
}

void open_jpeg_handle(const std::string& path, JpegHandle& handle, JpegHeader& header) {
    handle.file = fopen(path.c_str(), "rb");
    if (!handle.file) throw DecodeError(decode_message(path, -1, std::string("cannot open: ") + strerror(errno)));
    // The handlers are installed before read_jpeg_header creates the decompressor, so its first
    // error already jumps back.
    handle.cinfo.err = jpeg_std_error(&handle.errors.mgr);
    handle.errors.mgr.error_exit = on_jpeg_error;
    handle.errors.mgr.emit_message = on_jpeg_message;
    if (!read_jpeg_header(handle, &header))
        throw DecodeError(decode_message(path, -1, std::string("unreadable JPEG header (") + handle.errors.message + ")"));
}

J_COLOR_SPACE output_space(const JpegHeader& header) {
    // YCCK is requested as CMYK, which libjpeg converts to. Any other space is requested as RGB.
    switch (header.space) {
    case JCS_GRAYSCALE: return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK: return JCS_CMYK;
    default: return JCS_RGB;
    }
}

class JpegRowReader : public RowReader {
public:
    JpegRowReader(std::string path, const PageInfo& page) : path_(std::move(path)), page_(page) {
        open_jpeg_handle(path_, handle_, header_);
        // Compares against the page recorded when the file was first opened, because each reader
        // rereads the header.
        if (header_.width != (unsigned)page_.width || header_.height != (unsigned)page_.height)
            throw DecodeError(decode_message(path_, -1, "the file changed while it was being printed"));
        space_ = output_space(header_);
        if (!start_jpeg(handle_, space_)) fail();
        // CMYK output has four components a pixel, more than the caller's three, so it needs its
        // own row. Gray and RGB output match the caller's row.
        if (space_ == JCS_CMYK) row_.resize((size_t)handle_.cinfo.output_width * handle_.cinfo.output_components);
    }

    void read(uint8_t* out) override {
        if (next_ >= page_.height) throw DecodeError(decode_message(path_, -1, "read past the last row"));
        // Gray and colour rows are decoded straight into the caller's row,
        // which has their size; only CMYK goes through a row of its own.
        if (space_ != JCS_CMYK) {
            if (!read_jpeg_row(handle_, out)) fail();
            ++next_;
            return;
        }
        if (!read_jpeg_row(handle_, row_.data())) fail();
        const int w = page_.width;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &row_[4 * (size_t)x];
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            // After this flip, 255 means no ink. Cyan 255 with black 128 gives red 128, and full
            // cyan (0) gives red 0 at any black.
            if (!header_.inverted_cmyk) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Inverted values: 255 means no ink.
            out[3 * x] = (uint8_t)(c * k / 255);
            out[3 * x + 1] = (uint8_t)(m * k / 255);
            out[3 * x + 2] = (uint8_t)(y * k / 255);
        }
        ++next_;
    }

private:
    [[noreturn]] void fail() {
        // next_ is still the failing row's 0-based index, so +1 shows it counted from 1.
        throw DecodeError(decode_message(path_, -1,
                                         "corrupt or truncated JPEG data at row " + std::to_string(next_ + 1) +
                                             " of " + std::to_string(page_.height) + " (" + handle_.errors.message +
                                             ")"));
    }

    std::string path_;
    PageInfo page_;
    JpegHandle handle_;
    JpegHeader header_;
    J_COLOR_SPACE space_ = JCS_RGB;
    std::vector<uint8_t> row_;
    int next_ = 0;
};

class JpegFile : public ImageFile {
public:
    JpegFile(const std::string& path, const DecodeOptions& options) : ImageFile(path, options) {
        JpegHandle handle;
        JpegHeader header;
        open_jpeg_handle(path, handle, header);
        // Both checks run on header numbers alone, before any reader or row buffer exists.
        check_page_size(path, -1, header.width, header.height, options.limits);
        check_data_fits(path, -1, file_size(handle.file), header.least_bytes, header.width, header.height);
        PageInfo page;
        page.width = (int)header.width;
        page.height = (int)header.height;
        page.source_bits = 8;
        page.has_colour = output_space(header) != JCS_GRAYSCALE;
        // CMYK is reported as colour and read as three RGB channels.
        page.channels = page.has_colour ? 3 : 1;
        choose_resolution(page, header.xres, header.yres, options);
        page.format = std::string("JPEG ") + (header.progressive ? "progressive " : "") +
                      (page.has_colour ? (output_space(header) == JCS_CMYK ? "CMYK" : "colour") : "gray");
        pages_.push_back(page);
    }

    std::unique_ptr<RowReader> open_rows(int index) const override {
        // Each reader opens its own file and decoder. page() throws std::out_of_range for any
        // index but 0.
        return std::make_unique<JpegRowReader>(path_, page(index));
    }
};

}  // namespace

std::unique_ptr<ImageFile> open_jpeg(const std::string& path, const DecodeOptions& options) {
    return std::make_unique<JpegFile>(path, options);
}

}  // namespace lucentra
