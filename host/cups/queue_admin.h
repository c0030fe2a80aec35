// Setting up CUPS queues that print scans through pagewright-filter
// (`lucentra queue add|remove|list`). The server is the one libcups names
// (CUPS_SERVER, ~/.cups/client.conf, else the local one).
//
// A queue for an IPP printer is made as an IPP Everywhere queue (lpadmin -m
// everywhere: the server asks the printer for its paper, resolutions and colour
// and writes the PPD), then its PPD gains one line per scan format sending it
// through pagewright-filter straight to the printer, as PDF when the printer
// takes PDF, else as PWG raster. A queue for a file device (file:/path, which
// the server allows with "FileDevice Yes") gets a PPD of our own: PDF, Letter or
// A4 with quarter-inch margins, 600 dpi, colour.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace lucentra::cups {

class QueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The MIME types of the scans the filter takes.
const std::vector<std::string>& scan_types();

// The PPD text with the filter's lines added (after any that are there) and an
// earlier copy of them removed. `printer_format` is what the printer receives:
// "application/pdf" or "image/pwg-raster".
std::string add_filter_lines(const std::string& ppd, const std::string& printer_format);

// The printer format a PPD's own filter lines send ("application/pdf" when the
// printer takes PDF, else "image/pwg-raster"); "" when it takes neither.
std::string printer_format_of(const std::string& ppd);

// The PPD of a file device queue.
std::string file_device_ppd(const std::string& queue);

struct QueueInfo {
    std::string name;
    std::string device;
    std::string state;   // "idle", "processing", "stopped"
    bool pagewright = false;  // its PPD sends scans through pagewright-filter
};

// Each throws QueueError with the server's or lpadmin's reason.
void add_queue(const std::string& name, const std::string& device_uri);
void remove_queue(const std::string& name);
std::vector<QueueInfo> list_queues();

}  // namespace lucentra::cups
