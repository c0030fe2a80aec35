/*
 * Records each page's drawing calls and, at the page's end, turns them into a whole sheet for one
 * of four writers: a PNG file per page, a fax TIFF, or a PWG writer into a file or into a spool
 * sent by IPP. sheet() builds a PageImage whose row callback draws the band holding the asked row
 * by replaying the recording onto a RasterDevice, then puts white margins around it.
 * begin_document opens the output, each page runs begin_page, the draw calls and finish_page, and
 * finish_document commits the files or sends the spool. discard_document releases everything; it
 * runs on any failure and from the destructor.
 */
#include "print/raster_printer_device.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "print/halftone.h"
#include "print/ipp_client.h"
#include "print/job_options.h"
#include "print/pixel_order.h"
#include "print/text.h"

namespace pw::print {

RasterPrinterDevice::RasterPrinterDevice(Printer printer, JobSettings settings, PixelFormat format,
                                         RasterOutput output, std::string pwg_type)
    // A black_1 printer is drawn in gray and halftoned as the page is written,
    // as a monochrome printer's driver does; like an sgray_8 one it says it has
    // one bit a pixel, so that the application sends gray rather than colour.
    : PrinterDevice(std::move(printer), settings,
                    pwg_type == "black_1" || pwg_type == "sgray_8" ? 1 : bits_per_pixel(format)),
      format_(format),
      output_(output),
      pwg_type_(std::move(pwg_type)) {}

// A document never finished is discarded here, so its page files, TIFF, PWG file or spool do not
// outlive the device.
RasterPrinterDevice::~RasterPrinterDevice() { discard_document(); }

// Both PWG outputs report "pwg"; the last return is reached only for a value outside the enum.
const char* RasterPrinterDevice::kind() const {
    switch (output_) {
        case RasterOutput::png: return "png";
        case RasterOutput::fax: return "fax";
        case RasterOutput::pwg:
        case RasterOutput::pwg_file: return "pwg";
    }
    return "raster";
}

// Only the first "%d" is replaced. For page 3: "out-%d.png" gives "out-3.png"; "scan.PNG" gives
// "scan-3.png", since the suffix is compared in lower case; "scan" gives "scan-3.png".
std::string RasterPrinterDevice::png_page_path(const std::string& target, int n) {
    const std::string number = std::to_string(n);
    auto at = target.find("%d");
    if (at != std::string::npos) return target.substr(0, at) + number + target.substr(at + 2);
    std::string base = target;
    if (base.size() >= 4 && lower(base.substr(base.size() - 4)) == ".png") base.resize(base.size() - 4);
    return base + "-" + number + ".png";
}

// Each case opens its output and, on failure, releases whatever it had opened, so a failed start
// leaves nothing held.
bool RasterPrinterDevice::begin_document(std::string* why) {
    switch (output_) {
        case RasterOutput::png:
            // A new name is free when its first page's file is.
            target_ = output_target(printer(), doc(), ".png", [](const std::string& name) {
                struct stat st;
                // lstat, not stat, so a name whose page-1 path is a dangling symbolic link also
                // counts as taken.
                return lstat(png_page_path(name, 1).c_str(), &st) == 0;
            });
            return true;
        case RasterOutput::fax:
            file_ = OutputFile::open(output_target(printer(), doc(), ".tif"), why);
            if (!file_) return false;
            tiff_ = FaxTiffWriter::open(file_->fd(), file_->path(), why);
            if (!tiff_) {
                file_.reset();
                return false;
            }
            return true;
        case RasterOutput::pwg_file:
            file_ = OutputFile::open(output_target(printer(), doc(), ".pwg"), why);
            if (!file_) return false;
            pwg_ = PwgWriter::open(file_->stream(), why);
            if (!pwg_) {
                file_.reset();
                return false;
            }
            return true;
        case RasterOutput::pwg: {
            // The printer is asked before anything is spooled, so a printer that is gone fails the
            // document at its start, not after every page is drawn.
            std::string gone = ipp_printer_answers(printer());
            if (!gone.empty()) {
                *why = gone;
                return false;
            }
            // A tmpfile has no name and is removed when closed or when the process ends.
            spool_ = std::tmpfile();
            if (!spool_) {
                *why = "no room for a temporary file to spool the document";
                return false;
            }
            pwg_ = PwgWriter::open(spool_, why);
            if (!pwg_) {
                discard_document();
                return false;
            }
            return true;
        }
    }
    return false;
}

// Clearing draw_error_ lets a band that failed on the previous page not stop this page's bands
// from being drawn.
bool RasterPrinterDevice::begin_page(std::string*) {
    page_.clear();
    draw_error_.clear();
    return true;
}

namespace {

// Bytes of band memory: enough rows that replaying the page's calls once per
// band costs little, few enough to stay small beside the images.
constexpr size_t kBandBytes = 2 << 20;

// The band being encoded: drawn when the encoder first asks for one of its rows.
struct Band {
    std::unique_ptr<uint8_t[]> memory;
    size_t stride = 0;
    int rows = 0;
    std::unique_ptr<RasterDevice> device;
};

}  // namespace

PageImage RasterPrinterDevice::sheet(RowFormat format) {
    const JobSettings& s = settings();
    PageImage img;
    img.width = s.physical_width();
    img.height = s.physical_height();
    img.xdpi = s.resolution.x;
    img.ydpi = s.resolution.y;
    img.format = format;
    img.keep_going = [this] { return keep_going(); };
    const int ox = s.offset_x(), oy = s.offset_y();
    const PixelFormat pf = format_;
    const DeviceCaps caps = this->caps();
    auto band = std::make_shared<Band>();
    // Rows are padded to 4 bytes. For example, 4961 pixels at 24 bits: (119064 + 31) / 32 * 4 =
    // 14884 bytes.
    band->stride = (static_cast<size_t>(caps.horz_res) * static_cast<size_t>(bits_per_pixel(pf)) + 31) / 32 * 4;
    // With 14884-byte rows, 2 MB holds 140 rows; the count is kept between 16 and the page's
    // height.
    band->rows = static_cast<int>(std::clamp<size_t>(kBandBytes / band->stride, 16, static_cast<size_t>(caps.vert_res)));
    // The page's row `py`, drawn with its band when needed; null when the band
    // could not be drawn (the reason is kept for finish_page).
    auto page_row = [this, band, caps, pf](int py) -> const uint8_t* {
        RasterDevice* d = band->device.get();
        // A row outside the current band draws the band holding it. With 140 rows, row 300 gives
        // first = 280, covering rows 280 to 419; the last band is cut at vert_res. After a failure
        // no band is drawn again, so every later row is null and becomes white.
        if (!d || py < d->first_row() || py >= d->end_row()) {
            if (!draw_error_.empty()) return nullptr;
            try {
                if (!band->memory) band->memory.reset(new uint8_t[band->stride * static_cast<size_t>(band->rows)]);
                const int first = py / band->rows * band->rows;
                // The band's memory is allocated once and reused; each new device replaces the one
                // before it.
                band->device = std::make_unique<RasterDevice>(caps, pf, band->memory.get(),
                                                              static_cast<ptrdiff_t>(band->stride), first,
                                                              std::min(band->rows, caps.vert_res - first));
                // The whole recording is replayed for each band, so a page drawn in n bands runs
                // its calls n times.
                if (page_.render(*band->device) != DrawStatus::done) draw_error_ = "the page could not be drawn";
            } catch (const std::bad_alloc&) {
                draw_error_ = "no memory to draw the page";
            } catch (const std::exception& e) {
                draw_error_ = std::string("the page could not be drawn: ") + e.what();
            }
            if (!draw_error_.empty()) {
                band->device.reset();
                return nullptr;
            }
            d = band->device.get();
        }
        return d->row(py);
    };
    // A black_1 page: sheet rows are made in gray into one shared buffer the width of the sheet,
    // then halftoned into 1-bit rows.
    if (format == RowFormat::white1 && pf == PixelFormat::gray8) {
        // Gray rows of the whole sheet, halftoned in order (the writers ask for
        // rows top to bottom).
        auto gray = img;
        gray.format = RowFormat::gray8;
        auto gray_row = sheet_rows(gray, pf, caps, ox, oy, page_row);
        auto halftone = std::make_shared<Halftone>(img.width);
        auto buffer = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(img.width));
        img.row = [=](int y, uint8_t* out) {
            gray_row(y, buffer->data());
            halftone->row(buffer->data(), out);
        };
        return img;
    }
    img.row = sheet_rows(img, pf, caps, ox, oy, page_row);
    return img;
}

// The band and page state reach the rows only through page_row. That keeps this function static,
// and the lambda copies everything else it uses.
std::function<void(int, uint8_t*)> RasterPrinterDevice::sheet_rows(const PageImage& img, PixelFormat pf,
                                                                   const DeviceCaps& caps, int ox, int oy,
                                                                   std::function<const uint8_t*(int)> page_row) {
    const int bytes = img.bytes_per_row();
    return [=](int y, uint8_t* out) {
        // Sheet row y is page row y - oy. Rows above or below the printable area get no input and
        // come out all white.
        const int py = y - oy;
        const uint8_t* in = py >= 0 && py < caps.vert_res ? page_row(py) : nullptr;
        const int w = caps.horz_res;
        // Margins are paper: white. Whole-byte pixels fill only the margins
        // around the page's row; bits are cleared into a white row.
        const size_t pixel_bytes = pf == PixelFormat::gray8 ? 1 : pf == PixelFormat::bgr24 ? 3 : 0;
        if (!in || pixel_bytes == 0) {
            std::memset(out, 0xFF, static_cast<size_t>(bytes));
        } else {
            // For gray8 the left margin is ox bytes, for bgr24 3 * ox; the bytes between start and
            // end are overwritten by the copy below.
            const size_t start = pixel_bytes * static_cast<size_t>(ox);
            const size_t end = start + pixel_bytes * static_cast<size_t>(w);
            std::memset(out, 0xFF, start);
            std::memset(out + end, 0xFF, static_cast<size_t>(bytes) - end);
        }
        if (!in) return;
        switch (pf) {
            case PixelFormat::mono1:
                // When ox falls on a byte boundary, whole bytes are copied. The last w % 8 pixels
                // are then set by clearing a bit for each black (0) pixel in the white row. For w
                // = 4961 that is 620 bytes, then pixel 4960 alone.
                if ((ox & 7) == 0) {
                    std::memcpy(out + ox / 8, in, static_cast<size_t>(w / 8));
                    for (int x = w & ~7; x < w; ++x) {
                        if (!((in[x >> 3] >> (7 - (x & 7))) & 1)) out[(ox + x) >> 3] &= ~(0x80 >> ((ox + x) & 7));
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        if (!((in[x >> 3] >> (7 - (x & 7))) & 1)) out[(ox + x) >> 3] &= ~(0x80 >> ((ox + x) & 7));
                    }
                }
                break;
            case PixelFormat::gray8: std::memcpy(out + ox, in, static_cast<size_t>(w)); break;
            // The device's blue-green-red pixels become red-green-blue in the sheet.
            case PixelFormat::bgr24: bgr_to_rgb(in, 3, w, out + 3 * static_cast<size_t>(ox)); break;
            default: break;  // the printers make no other page formats
        }
    };
}

bool RasterPrinterDevice::finish_page(std::string* why) {
    // A black_1 printer draws in gray8 but asks for white1, which takes sheet()'s halftone path.
    const RowFormat format = format_ == PixelFormat::mono1 || pwg_type_ == "black_1" ? RowFormat::white1
                             : format_ == PixelFormat::gray8 ? RowFormat::gray8
                                                             : RowFormat::rgb24;
    PageImage img = sheet(format);
    bool ok = false;
    std::unique_ptr<OutputFile> file;
    switch (output_) {
        case RasterOutput::png:
            // Each PNG page goes to its own file, kept in pages_ until finish_document commits it.
            file = OutputFile::open(png_page_path(target_, page_number()), why);
            ok = file && write_png(file->stream(), img, why);
            // Flushing here reports a write error against this page rather than at commit.
            if (ok && std::fflush(file->stream()) != 0) {
                *why = "cannot write '" + file->path() + "': " + std::strerror(errno);
                ok = false;
            }
            break;
        case RasterOutput::fax: ok = tiff_->add_page(img, why); break;
        case RasterOutput::pwg:
        case RasterOutput::pwg_file:
            ok = pwg_->add_page(img, pwg_type_, why);
            if (ok && output_ == RasterOutput::pwg_file && file_ && file_->holds_pages() &&
                std::fflush(file_->stream()) != 0) {
                *why = "the PWG page could not be written";
                ok = false;
            }
            break;
    }
    // The writer has pulled every row by now, so the recording is no longer needed.
    page_.clear();
    // A band that could not be drawn left white rows in what was written: the
    // page failed, whatever the writer says.
    if (ok && !draw_error_.empty()) {
        *why = draw_error_;
        ok = false;
    }
    // On failure the page's OutputFile is dropped here with `file`.
    if (ok && file) pages_.push_back(std::move(file));
    return ok;
}

bool RasterPrinterDevice::finish_document(std::string* why) {
    bool ok = true;
    switch (output_) {
        case RasterOutput::png: {
            std::vector<std::string> files;
            for (auto& f : pages_) {
                // After the first failed commit, each remaining page is discarded instead, and no
                // output is recorded.
                if (ok) ok = f->commit(why);
                else f->discard();
                if (ok) files.push_back(f->path());
            }
            pages_.clear();
            if (ok) record_output(files, 0, printer().name);
            break;
        }
        case RasterOutput::fax:
            // The TIFF is closed before its file is committed, so the committed file holds the
            // finished TIFF.
            ok = tiff_->close(why);
            tiff_.reset();
            ok = ok && file_->commit(why);
            if (ok) record_output({file_->path()}, 0, printer().name);
            file_.reset();
            break;
        case RasterOutput::pwg:
            ok = pwg_->close(why);
            pwg_.reset();
            if (ok) {
                // The PWG writer wrote to the end of the spool, so it is rewound for the job to
                // read from its start.
                std::rewind(spool_);
                int job = 0;
                *why = send_ipp_job(printer(), doc().name, "image/pwg-raster", spool_,
                                    ipp_job_attributes(printer(), current_job_options(), !settings().colour), &job);
                // send_ipp_job returns an empty string on success, and fills `job` with the job's
                // number.
                ok = why->empty();
                if (ok) record_output({}, job, printer().name);
            }
            std::fclose(spool_);
            spool_ = nullptr;
            break;
        case RasterOutput::pwg_file:
            ok = pwg_->close(why);
            pwg_.reset();
            ok = ok && file_->commit(why);
            file_.reset();
            break;
    }
    page_.clear();
    // Whatever a failed case left open, such as the fax or PWG file, is released here.
    if (!ok) discard_document();
    return ok;
}

// Every member ends empty and spool_ null, so a second call, such as the destructor's after a
// failed finish_document, releases nothing twice.
void RasterPrinterDevice::discard_document() {
    pages_.clear();  // each removes its temporary
    tiff_.reset();
    pwg_.reset();  // before the file it writes to
    file_.reset();
    if (spool_) std::fclose(spool_);
    spool_ = nullptr;
    page_.clear();
}

// Recorded, to be drawn band by band at EndPage. Memory for the copy of an
// image is the only way these fail.
DrawStatus RasterPrinterDevice::draw_stretch_dib(const StretchDibCall& call, int* lines) {
    // Only bad_alloc becomes a failed status; other exceptions reach the caller.
    try {
        return page_.stretch_dib(call, caps().horz_res, caps().vert_res, lines);
    } catch (const std::bad_alloc&) {
        return DrawStatus::failed;
    }
}
DrawStatus RasterPrinterDevice::draw_fill_path(const FillPathCall& call) {
    try {
        return page_.fill_path(call);
    } catch (const std::bad_alloc&) {
        return DrawStatus::failed;
    }
}
DrawStatus RasterPrinterDevice::draw_pat_blt(const PatBltCall& call) {
    try {
        return page_.pat_blt(call);
    } catch (const std::bad_alloc&) {
        return DrawStatus::failed;
    }
}

}  // namespace pw::print
