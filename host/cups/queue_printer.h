// The printer a CUPS queue stands for, as pagewright-filter prints on it: paper,
// printable area, resolution and colour from the queue's PPD (with the job's
// options marked in it), and the format the next step of the server wants.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lucentra::cups {

struct QueuePrinter {
    bool pwg = false;                // write PWG raster (else PDF)
    bool ppd = false;                // read from the queue's PPD (else defaults)
    int xdpi = 300, ydpi = 300;      // dots per inch
    std::string paper;               // a paper name the printers file reads ("A4", "215.90x279.40mm")
    double width_pt = 0, height_pt = 0;  // paper in points (0: the paper name decides)
    double left_pt = 0, bottom_pt = 0, right_pt = 0, top_pt = 0;  // unprintable margins, points
    bool colour = true;
    bool manual_copies = true;       // the filter makes the copies (else the printer does)
    std::vector<std::string> notes;  // what could not be read, for INFO lines

    double printable_width_in() const { return (width_pt - left_pt - right_pt) / 72; }
    double printable_height_in() const { return (height_pt - top_pt - bottom_pt) / 72; }
};

// From the PPD at `ppd_path` ("" or unreadable: defaults and the system's
// paper, the job naming its own through JobOptions), the job's options (`media`
// marked as the PPD's page size) and the final content type the server
// announced (FINAL_CONTENT_TYPE): "image/pwg-raster" gives PWG raster.
// `colour` is the job's print-color-mode (empty: the queue's default).
QueuePrinter describe_queue(const std::string& ppd_path,
                            const std::vector<std::pair<std::string, std::string>>& options,
                            const std::string& media, std::optional<bool> colour,
                            const std::string& final_content_type);

// The printer as a section of the printers file, named `name`, writing to `output`.
std::string printers_file_section(const QueuePrinter& printer, const std::string& name, const std::string& output);

}  // namespace lucentra::cups
