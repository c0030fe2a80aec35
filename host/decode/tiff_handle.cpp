/*
 * Opens a TIFF file through libtiff so that every error and warning is written into a TiffMessages
 * owned by the handle, and reads one directory into a TiffLayout, refusing whatever the decoder
 * cannot turn into rows. The constructor installs both handlers through open options before
 * TIFFOpenExt, so even messages from opening reach messages_ and the exception text.
 * read_tiff_layout works through the tags in a fixed order: size, sample shape, compression,
 * colour model, alpha, palette, tiles, a length check for uncompressed data, then resolution. It
 * throws DecodeError at the first refusal and clears the messages only on success. describe_tiff
 * names a checked layout for display.
 */
#include "decode/tiff_handle.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decode/decode_common.h"

namespace lucentra {
namespace {

// Keeps only the first error since the last clear(); vsnprintf cuts a longer message to the
// 384-byte buffer and still ends it with a terminator.
int on_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (!messages->error[0]) vsnprintf(messages->error, sizeof messages->error, format, args);
    return 1;  // handled: libtiff prints nothing
}

// Every warning is formatted in full, but only one that contains a listed phrase is recorded; any
// other warning is dropped.
int on_tiff_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* messages = static_cast<TiffMessages*>(user);
    char text[384];
    vsnprintf(text, sizeof text, format, args);
    // The fax and LZW codecs report damaged data as warnings and pad the rows
    // with white; a print from damaged data must not pass for a good one.
    const char* damage[] = {"Premature EOF", "Premature EOL", "Bad code word", "Line length mismatch",
                            "Not enough data", "Corrupted", "Unexpected"};
    // Each phrase that matches sets warned_data; the warning text is kept only if none has been
    // kept yet, so the first damaged-data warning stays.
    for (const char* word : damage) {
        if (strstr(text, word)) {
            messages->warned_data = true;
            if (!messages->warning[0]) snprintf(messages->warning, sizeof messages->warning, "%s", text);
        }
    }
    return 1;
}

}  // namespace

TiffHandle::TiffHandle(const std::string& path) : messages_(std::make_unique<TiffMessages>()) {
    // The fopen probe reports a file that cannot be opened at all with the system's reason from
    // errno, before libtiff sees it; -1 is passed as the page index because no page applies yet.
    FILE* probe = fopen(path.c_str(), "rb");
    if (!probe) throw DecodeError(decode_message(path, -1, std::string("cannot open: ") + strerror(errno)));
    fclose(probe);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Both handlers get messages_.get() as their user pointer; the TiffMessages lives on the heap,
    // so that address does not change while libtiff holds it.
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, messages_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, messages_.get());
    // No single allocation beyond 512 MB, whatever a damaged header claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)512 << 20);
    tif_ = TIFFOpenExt(path.c_str(), "r", options);
    // The options are only read by TIFFOpenExt and can be freed as soon as it returns.
    TIFFOpenOptionsFree(options);
    // text() gives the first error, else a kept warning, else a generic phrase.
    if (!tif_) throw DecodeError(decode_message(path, -1, "unreadable TIFF file (" + messages_->text() + ")"));
}

TiffHandle::~TiffHandle() {
    if (tif_) TIFFClose(tif_);
}

// Both Deflate codes get the same name. Any code not listed, even one libtiff can decode, is
// called "compressed".
static const char* compression_name(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_CCITTRLE: return "CCITT RLE";
    case COMPRESSION_CCITTFAX3: return "CCITT G3";
    case COMPRESSION_CCITTFAX4: return "CCITT G4";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_OJPEG: return "old-style JPEG";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    default: return "compressed";
    }
}

std::string describe_tiff(const TiffLayout& layout) {
    // Indexed by the TiffModel value, so this array must keep the enum's order Gray, Rgb, Palette,
    // Cmyk. An LZW 8-bit RGB tiled page gives "TIFF LZW 8-bit RGB tiled".
    static const char* models[] = {"gray", "RGB", "palette", "CMYK"};
    return std::string("TIFF ") + compression_name(layout.compression) + " " + std::to_string(layout.bits) +
           "-bit " + models[(int)layout.model] + (layout.tiled ? " tiled" : "");
}

// Reads whichever directory libtiff currently has selected, so the caller selects the page first.
// For YCbCr JPEG it also sets JPEGCOLORMODE on the handle, which changes what later strip or tile
// reads return.
TiffLayout read_tiff_layout(TIFF* tif, TiffMessages& messages, const std::string& path, int page_index,
                            const DecodeLimits& limits) {
    // Builds the exception with the path and page index; callers throw what it returns.
    auto refuse = [&](const std::string& what) -> DecodeError {
        return DecodeError(decode_message(path, page_index, what));
    };
    TiffLayout layout;
    uint32_t width = 0, height = 0;
    // Width and height have no default: TIFFGetField returns 0 when either tag is absent.
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        throw refuse("the page has no width or height");
    // The limits are checked before any later step multiplies by the width or height.
    check_page_size(path, page_index, width, height, limits);
    layout.width = width;
    layout.height = height;

    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    // TIFFGetFieldDefaulted supplies libtiff's default when a tag is absent; the initial values
    // only remain if it fails.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    // Without the tag, 3 or more samples read as RGB, a 1-bit single sample as white-is-zero, and
    // an 8-bit single sample as black-is-zero.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        // Missing photometric: the common readers' guess.
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
        if (bits > 1 && samples < 3) photometric = PHOTOMETRIC_MINISBLACK;
    }
    // Gray, RGB or CMYK with an alpha sample and a few more: nothing a scanner
    // makes needs more, and each sample of a planar page costs a reader.
    if (samples > kMaxTiffSamples)
        throw refuse(std::to_string(samples) + " samples per pixel (a scan has at most " +
                     std::to_string(kMaxTiffSamples) + ")");
    layout.bits = bits;
    layout.samples = samples;
    // A single-sample page is laid out the same way in either planar configuration, so only pages
    // with more than one sample count as separate.
    layout.planar_separate = planar == PLANARCONFIG_SEPARATE && samples > 1;

    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        throw refuse(std::to_string(bits) + "-bit samples are not supported");
    // SAMPLEFORMAT_VOID (undefined data) is read as unsigned.
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        throw refuse("only unsigned integer samples are supported");
    // Refuses any code the linked libtiff has no codec for, including unknown codes.
    if (!TIFFIsCODECConfigured(layout.compression))
        throw refuse(std::string("the compression (") + std::to_string(layout.compression) + ") is not supported");

    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        layout.model = TiffModel::Gray;
        layout.colour_samples = 1;
        layout.min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        layout.model = TiffModel::Rgb;
        layout.colour_samples = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        if (layout.compression != COMPRESSION_JPEG)
            throw refuse("YCbCr pages are only supported with JPEG compression");
        // libtiff's JPEG codec converts to RGB itself, subsampling included.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.model = TiffModel::Rgb;
        layout.colour_samples = 3;
        // Marks that the stored data is YCbCr, although the rows read back are RGB.
        layout.ycbcr_jpeg = true;
        break;
    case PHOTOMETRIC_PALETTE:
        layout.model = TiffModel::Palette;
        layout.colour_samples = 1;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkset = INKSET_CMYK;
        // A page without an InkSet tag is taken as CMYK.
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (inkset != INKSET_CMYK) throw refuse("only CMYK separated pages are supported");
        layout.model = TiffModel::Cmyk;
        layout.colour_samples = 4;
        break;
    }
    default:
        throw refuse("the colour model (photometric " + std::to_string(photometric) + ") is not supported");
    }
    // For example, an RGB page with 2 samples per pixel is refused.
    if (samples < layout.colour_samples) throw refuse("too few samples per pixel for the colour model");
    // Palette pages take 1 to 8 bits, RGB and CMYK only 8 or 16, and gray pages take any width.
    // For example, 4-bit palette is accepted, while 4-bit RGB and 16-bit palette are refused.
    if ((layout.model == TiffModel::Palette && bits > 8) || (layout.model != TiffModel::Gray && bits < 8 &&
                                                            layout.model != TiffModel::Palette))
        throw refuse(std::to_string(bits) + "-bit samples are not supported for this colour model");

    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    // Only the first extra sample marked as alpha is considered. Its index follows the colour
    // samples: RGB with extra samples [unspecified, unassociated alpha] gives alpha_sample 4. It
    // is used only if that index is below the sample count.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra)) {
        for (int i = 0; i < extra_count; ++i) {
            if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA) {
                if (layout.colour_samples + i < samples) {
                    layout.alpha_sample = layout.colour_samples + i;
                    layout.alpha_premultiplied = extra[i] == EXTRASAMPLE_ASSOCALPHA;
                }
                break;
            }
        }
    }

    if (layout.model == TiffModel::Palette) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        // libtiff gives three arrays of 2^bits 16-bit entries each.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) throw refuse("the palette page has no palette");
        // An 8-bit palette has 256 entries, so the palette holds 768 bytes.
        const size_t entries = size_t(1) << bits;
        // Some writers store 8-bit values in the 16-bit fields; read them as such.
        bool eight_bit = true;
        // One entry above 255 in any channel makes the whole table count as 16-bit, so that every
        // entry is shifted alike: 0xFFFF gives 255 and 0x8000 gives 128.
        for (size_t i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
        layout.palette.resize(entries * 3);
        for (size_t i = 0; i < entries; ++i) {
            uint8_t r = eight_bit ? red[i] : red[i] >> 8, g = eight_bit ? green[i] : green[i] >> 8,
                    b = eight_bit ? blue[i] : blue[i] >> 8;
            layout.palette[3 * i] = r;
            layout.palette[3 * i + 1] = g;
            layout.palette[3 * i + 2] = b;
            // palette_gray starts true, and any entry that is_gray rejects clears it for good.
            if (!is_gray(r, g, b)) layout.palette_gray = false;
        }
    }

    layout.tiled = TIFFIsTiled(tif) != 0;
    if (layout.tiled) {
        // A missing tag leaves the size 0, which the check below refuses; sizes run from 1 to
        // 65536.
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &layout.tile_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &layout.tile_height);
        if (layout.tile_width == 0 || layout.tile_height == 0 || layout.tile_width > 65536 ||
            layout.tile_height > 65536)
            throw refuse("the page's tiles have no usable size");
    }

    // For example, an 8-bit RGB page 1000 wide and 2000 high needs 3000 × 2000 = 6,000,000 bytes.
    // Stored as separate planes, a scanline covers one plane (1000 bytes), so the size is 1000 ×
    // 2000 × 3, the same total.
    if (layout.compression == COMPRESSION_NONE) {
        // Stored as it is: the file must hold every row of every plane.
        struct stat st;
        // A size that reads as negative in tmsize_t becomes 0.
        const uint64_t row = (uint64_t)std::max<tmsize_t>(0, TIFFScanlineSize64(tif));
        const uint64_t needed = row * layout.height * (layout.planar_separate ? samples : 1);
        // Only a regular file has a meaningful st_size. For a pipe or device, or if fstat fails,
        // the check is skipped.
        if (fstat(TIFFFileno(tif), &st) == 0 && S_ISREG(st.st_mode))
            check_data_fits(path, page_index, (uint64_t)st.st_size, needed, width, height);
    }

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    // The unit defaults to inch when the tag is absent; any other unit, such as none, leaves both
    // resolutions 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    bool has_x = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    bool has_y = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 0;
    if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
        // Values per centimetre become dots per inch: 118.11 per cm gives 300 dpi. An axis without
        // its tag stays 0.
        double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        layout.xres = has_x ? xres * factor : 0;
        layout.yres = has_y ? yres * factor : 0;
    }
    // Drops the messages raised while reading this directory's tags, so anything seen afterwards
    // comes from reading the page's data.
    messages.clear();
    return layout;
}

}  // namespace lucentra
