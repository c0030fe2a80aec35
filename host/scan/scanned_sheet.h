// One sheet on the scanner as an image of one page (decode/image.h) whose rows
// come from the scanner as they are read: a RowReader's read() is sane_read into
// the line it returns, so a store pulling the page pulls the scan.
//
// Made right after Scanner::start() succeeded. Only what cannot be streamed is
// held in memory:
//   - a three-pass scanner sends the page once per channel; the frames before
//     the last are read whole when the sheet is made (one byte per pixel each),
//     and the last one streams, joined with them into RGB rows;
//   - a scanner that does not know the page's height before it ends (a hand
//     scanner: SANE gives lines = -1) is read whole when the sheet is made,
//     since the page's size must be known before it is laid out; at most
//     `max_pixels` pixels.
//
// Reading: rows come once, top first; open_rows() gives the live reader once
// (later calls give readers of a buffered sheet only). Between reads `poll`
// runs (to dispatch the thread's messages, where Ctrl-C arrives) and `stop` is
// read: once set, the scan is cancelled (sane_cancel) and the remaining rows
// come white without touching the scanner. A page shorter than announced is
// finished in white. A scanner error (a jam, an open cover, an I/O error, a
// device that went away) throws DecodeError naming the scanner, the sheet and
// the line; nothing more is read from it.
//
// Lifetime: the sheet refers to the Scanner, which must outlive it and its
// readers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "decode/image.h"
#include "scan/scanner.h"

namespace lucentra::scan {

struct SheetHooks {
    const std::atomic<bool>* stop = nullptr;  // may be null
    std::function<void()> poll;               // may be empty
};

class ScannedSheet : public ImageFile {
public:
    // `label` names the sheet in messages ("test:0 sheet 2"); `resolution` is
    // the resolution it is scanned at (dpi). Throws ScanError when the frames
    // read up front fail, or the scanner's format is one lucentra cannot read.
    ScannedSheet(Scanner& scanner, const std::string& label, double resolution, SheetHooks hooks,
                 uint64_t max_pixels = 300000000ull);
    ~ScannedSheet() override;

    std::unique_ptr<RowReader> open_rows(int index) const override;

    // Whether the scanner has sent the whole sheet (the last frame read to its end).
    bool complete() const;
    // Reads and drops whatever the scanner still has of this sheet, so the next
    // one can start. Throws DecodeError on a scanner error.
    void drain();
    // Reads the whole sheet into memory, for pages that must be seen whole
    // before they are printed (a layout found in the scan's pixels); readers
    // opened afterwards read it from there, any number of times. Throws
    // DecodeError on a scanner error and ScanError when the user stopped it.
    void hold_whole();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lucentra::scan
