// The PDF printer device: writes the PDF itself (pdf_writer.h), one object after
// the other as the page is drawn.
//
// Images keep their own resolution: a DIB becomes one image at its pixel size,
// placed on the page by a transform, never resampled to the printer's resolution,
// and drawn without interpolation, compressed on every core (pdf_flate.h) and
// written out as soon as it is compressed. Black-and-white DIBs become 1-bit stencil
// masks (SRCAND of black on white masks black onto the page; SRCCOPY paints the
// background white, then masks the black); gray DIBs become DeviceGray, other
// colour tables /Indexed. Paths stay curves. Raster operations PDF has no exact
// form for are drawn with the blend mode that matches them on white and black
// (SRCAND: multiply, SRCPAINT: screen, SRCINVERT: difference); others answer
// "unsupported", so the DC rasterises.
//
// Small pictures (a page cut into many regions) are compressed on a thread of
// the device's own while the application draws the next ones, since each is too
// small to share among cores by itself; they are written in the order drawn,
// before anything drawn after them, so the document is the same either way.
// Large ones (a page's bands) are copied and compressed in chunks by helper
// threads while the application draws the next band: the device then holds
// at most two bands' copies, and no core waits at the end of each band for
// the other to finish its last chunk.
//
// The document goes to a file (written beside and renamed at EndDoc) or, for an IPP
// printer, to a temporary file sent as one job at EndDoc.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "print/output_file.h"
#include "print/pdf_writer.h"
#include "print/printer_device.h"

namespace pw::print {

class PdfPrinterDevice : public PrinterDevice {
public:
    // `bits_pixel`: what GetDeviceCaps reports (1 for a monochrome IPP printer, so the
    // application knows; the PDF itself can hold any colour).
    PdfPrinterDevice(Printer printer, JobSettings settings, int bits_pixel);
    ~PdfPrinterDevice() override;
    const char* kind() const override { return "pdf"; }

protected:
    bool begin_document(std::string* why) override;
    bool begin_page(std::string* why) override;
    bool finish_page(std::string* why) override;
    bool finish_document(std::string* why) override;
    void discard_document() override;
    DrawStatus draw_stretch_dib(const StretchDibCall& call, int* lines) override;
    DrawStatus draw_fill_path(const FillPathCall& call) override;
    DrawStatus draw_pat_blt(const PatBltCall& call) override;

private:
    struct PendingPicture;

    bool written(std::string* why);
    // The object number of an image of this page, to be written later; *name
    // is its name in the page's resources.
    int reserve_image(std::string* name);
    // Writes an image object now and returns its name in the page's resources.
    std::string add_image(const struct PdfImage& image);
    // Hands a small picture to the worker; false when it cannot be (no
    // memory, no thread), and the caller compresses it itself.
    bool queue_image(const StretchDibCall& call, bool invert, std::string* name);
    // Writes the queued pictures that are compressed (all of them, waiting, when
    // `all`). False, with the reason, when one could not be compressed or written.
    bool write_queued(bool all, std::string* why);

    // Copies a large picture and hands its chunks to the helpers, then writes
    // the large picture drawn before it; `*name` is its name in the page's
    // resources. Not taken (the caller compresses it while it waits) when it
    // is too large to copy or memory is short.
    DrawStatus pipeline_image(const StretchDibCall& call, bool invert, bool* taken, std::string* name);
    // Compresses a large picture from the caller's rows, on the helpers and
    // this thread, and writes it before returning.
    DrawStatus compress_in_call(const StretchDibCall& call, bool invert, bool* taken, std::string* name);
    // Finishes a large picture (helping its helpers) and writes it.
    bool write_picture(std::unique_ptr<PendingPicture> picture, std::string* why);
    // The same for the large picture still waiting, if any.
    bool write_pending(std::string* why);
    // Stops the large picture's compression and waits for the chunks under way.
    void drop_pending();

    class ImageWorker;
    std::unique_ptr<ImageWorker> worker_;
    class ChunkHelpers;
    std::unique_ptr<ChunkHelpers> helpers_;
    std::unique_ptr<PendingPicture> pending_;
    // The memory of the last large picture written, kept for the next copy.
    std::unique_ptr<uint8_t[]> spare_;
    size_t spare_bytes_ = 0;
    bool large_drawn_ = false;  // a large picture has been drawn on this page

    std::unique_ptr<OutputFile> file_;  // file printers
    FILE* spool_ = nullptr;             // IPP printers: anonymous temporary file
    std::unique_ptr<PdfWriter> pdf_;
    int pages_object_ = 0;
    std::vector<int> page_objects_;
    // The page being drawn: its content stream and the resources it uses.
    std::string content_;
    std::vector<std::pair<std::string, int>> images_;  // resource name, object number
    bool multiply_ = false, screen_ = false, difference_ = false;
};

}  // namespace pw::print
