// The pages of `lucentra copy`: a scanner's sheets, each scanned when the job is
// ready to print it (job/print_job.h, PageSource).
//
// Made before the document starts: the scanner is set up as the request says
// (source, mode, area, the user's own --scan-set options; every refusal is a
// ScanError naming what was refused), so a wrong option stops the job before
// anything prints. The resolution is set before the first sheet: --scan-res,
// else what the destination will ask for (PageDemand: the printer's
// resolution times the page scale for a page, 300 times the scale for line
// art), rounded up onto the scanner's steps and never above its maximum.
//
// A flatbed gives one sheet; a feeder gives sheets until it is empty (SANE's
// SANE_STATUS_NO_DOCS), an empty feeder at the first sheet being an error. A
// sheet is a page region of the whole scan (class 3004), or with the line-art
// mode a line-art region (class 3101) over it, printed through the one-bit path.
//
// Lifetime: the Scanner must outlive the source; a sheet handed out stays valid
// until the next call of next().
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/print_job.h"
#include "scan/scanned_sheet.h"
#include "scan/scanner.h"

namespace lucentra::scan {

struct ScanRequest {
    std::string source;                                    // flatbed|adf|adf-duplex; "" the scanner's own
    std::string mode = "color";                            // color|gray|lineart
    std::optional<double> resolution;                      // --scan-res, dpi
    std::optional<std::pair<double, double>> area;         // millimetres; unset: the whole glass
    std::vector<std::pair<std::string, std::string>> sets; // --scan-set NAME=VALUE, in order
    bool auto_layout = false;  // each sheet held whole and divided into regions by its pixels
};

class ScanSheets : public PageSource {
public:
    // Throws ScanError when the scanner refuses the request.
    ScanSheets(Scanner& scanner, const ScanRequest& request, SheetHooks hooks);

    int page_count() const override { return feeder_ ? 0 : 1; }
    Canvas planned_canvas() const override;
    std::string activity() const override;
    // Throws JobError for a sheet that cannot be scanned.
    bool next(const PageDemand& demand, JobPage& page) override;

    // The resolution the sheets are scanned at for `demand` (dpi).
    double resolution_for(const PageDemand& demand) const;
    bool feeder() const { return feeder_; }

private:
    Scanner& scanner_;
    ScanRequest request_;
    SheetHooks hooks_;
    bool feeder_ = false;
    bool line_art_ = false;
    bool auto_layout_ = false;
    bool resolution_by_user_ = false;
    double width_mm_ = 0, height_mm_ = 0;  // the area to be scanned
    int sheets_ = 0;
    std::shared_ptr<ScannedSheet> sheet_;
};

}  // namespace lucentra::scan
