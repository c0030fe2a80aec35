// lucentra copy: scans sheets and prints them in one job, each sheet's lines
// pulled from the scanner as the printer destination asks for them.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "scan/scan_choices.h"
#include "scan/scan_sheets.h"
#include "scan/scanner.h"
#include "ui/interrupt.h"
#include "ui/log_view.h"

namespace lucentra::cli {
namespace {

int refuse(const std::string& why) {
    fprintf(stderr, "lucentra: %s\n", why.c_str());
    return kRefused;
}

}  // namespace

int copy_command(const CopyOptions& c) {
    using namespace lucentra::scan;
    const PrintOptions& o = c.print;
    JobSettings settings;
    if (std::string problem = make_job_settings(o, settings); !problem.empty()) return refuse(problem);

    ScanRequest request;
    request.source = c.source;
    request.mode = c.mode;
    request.resolution = c.scan_res;
    request.auto_layout = c.layout == "auto";
    if (!c.area.empty()) {
        request.area = parse_area(c.area);
        if (!request.area)
            return refuse("--area must be WIDTHxHEIGHT in mm (or with mm, cm, in) or a paper name, not \"" + c.area +
                          "\"");
    }
    for (const std::string& assignment : c.scan_set) {
        auto equals = assignment.find('=');
        if (equals == std::string::npos || equals == 0)
            return refuse("--scan-set needs NAME=VALUE, not \"" + assignment + "\"");
        request.sets.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }

    std::unique_ptr<LogView> log;
    try {
        log = make_log_view(o);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }

    // The scanner is opened and set up before the document starts, so a wrong
    // scanner option stops the job before anything prints.
    std::unique_ptr<SaneLibrary> sane;
    std::unique_ptr<Scanner> scanner;
    std::atomic<bool> stop{false};
    std::unique_ptr<ScanSheets> sheets;
    try {
        sane = std::make_unique<SaneLibrary>();
        std::string device = c.scanner;
        if (device.empty()) {
            std::vector<DeviceName> devices = sane->devices();
            if (devices.empty()) return refuse("no scanner found (lucentra scanners lists what SANE finds)");
            device = devices.front().name;
        }
        scanner = std::make_unique<Scanner>(device);
        sheets = std::make_unique<ScanSheets>(*scanner, request, SheetHooks{&stop, [] { InterruptWatch::pump(); }});
    } catch (const ScanError& e) {
        return refuse(e.what());
    }
    int status = run_job(o, settings, *sheets, std::move(log), stop);
    sheets.reset();
    scanner.reset();  // cancels a scan still running, closes the device
    return status;
}

}  // namespace lucentra::cli
