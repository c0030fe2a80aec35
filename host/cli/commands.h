// The subcommands of lucentra. Each returns the process's exit status:
//   0 every page printed (or the listing was made), 1 the job failed,
//   2 the command line or an input was refused before anything was printed,
//   130 the user stopped the job.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/print_options.h"

namespace lucentra::cli {

enum ExitStatus { kOk = 0, kFailed = 1, kRefused = 2, kStopped = 130 };

// `print`: the scans to print, and how (the print options every printing
// command shares).
struct PrintCommandOptions {
    std::vector<std::string> inputs;
    double dpi = 300;               // --dpi: resolution of scans that state none
    PrintOptions print;
};

// `copy`: the scanner, how it scans, and how the sheets print.
struct CopyOptions {
    std::string scanner;                 // --scanner: a SANE device name; "" the first found
    std::string source;                  // --source flatbed|adf|adf-duplex; "" the scanner's own
    std::string mode = "color";          // --mode color|gray|lineart
    std::optional<double> scan_res;      // --scan-res: dpi; unset: what the printer will ask for
    std::string area;                    // --area WxH (mm) or a paper name; "" the whole glass
    std::vector<std::string> scan_set;   // --scan-set NAME=VALUE: any option of the scanner
    std::string layout;                  // --layout auto: regions found in each sheet; "" the whole sheet
    PrintOptions print;
};

// `queue`: CUPS queues whose scans print through pagewright-filter.
struct QueueOptions {
    std::string action;             // "add", "remove" or "list"
    std::string name;               // the queue
    std::string device;             // --device URI (add)
};

struct MetafileOptions {
    std::string layout;             // LAYOUT (JSON layout or PAGE-XML)
    std::string region;             // --region: a region's number, or its name / PAGE-XML id
    int page = 1;                   // --page
    std::string output;             // -o / --output
    std::optional<double> res;      // --res: base resolution, default the scan's
    bool deep = true;               // --deep / --no-deep
    double dpi = 300;               // --dpi
};

int print_command(const PrintCommandOptions& options);
// Renders one bitmap region of a layout into a Windows metafile (.wmf).
int metafile_command(const MetafileOptions& options);
int printers_command();
// Adds, removes or lists CUPS queues that print scans through pagewright-filter.
int queue_command(const QueueOptions& options);
// Scans and prints in one job: one printed page per sheet.
int copy_command(const CopyOptions& options);
// Every scanner SANE finds, with its sources, modes, resolutions and area.
int scanners_command();
// The versions of lucentra and of the printer module it would load.
int version_command();

}  // namespace lucentra::cli
