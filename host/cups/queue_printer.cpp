#include "cups/queue_printer.h"

#include <cups/ppd.h>
#include <cups/raster.h>

#include <clocale>
#include <cstdio>
#include <cstring>

// A CUPS 2 filter learns its queue from the PPD; libcups marks that interface
// deprecated in favour of a PPD-less future.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#if defined(__SANITIZE_ADDRESS__)
// libcups (2.4) loses memory in the PPD cache that cupsMarkOptions builds (an
// option array, and for IPP Everywhere queues preset arrays too), even after
// ppdClose. The sanitizer build must not fail a filter for that. The filter is
// started by cupsd, which passes no LSAN_OPTIONS, so the suppression is compiled
// in; libcups has no frame pointers, so a leak's stack ends inside the library
// and the suppression has to name the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so.2\n"; }
#endif

namespace lucentra::cups {
namespace {

std::string format(const char* fmt, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

}  // namespace

QueuePrinter describe_queue(const std::string& ppd_path,
                            const std::vector<std::pair<std::string, std::string>>& options,
                            const std::string& media, std::optional<bool> colour,
                            const std::string& final_content_type) {
    QueuePrinter q;
    q.pwg = final_content_type == "image/pwg-raster";
    ppd_file_t* ppd = ppd_path.empty() ? nullptr : ppdOpenFile(ppd_path.c_str());
    if (!ppd) {
        if (!ppd_path.empty()) q.notes.push_back("cannot read the queue's PPD " + ppd_path + "; printing with defaults");
        // The paper is the job's to choose by name (job/job_options.h); the
        // section leaves it to the system's.
        q.colour = colour.value_or(true);
        for (const auto& [name, value] : options) {
            int x = 0, y = 0;
            if (name == "printer-resolution" && std::sscanf(value.c_str(), "%dx%d", &x, &y) >= 1 && x >= 10 && x <= 9600)
                q.xdpi = q.ydpi = x, q.ydpi = y >= 10 && y <= 9600 ? y : x;
        }
        return q;
    }
    q.ppd = true;
    std::vector<cups_option_t> marks;
    for (const auto& [name, value] : options)
        marks.push_back({const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str())});
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, (int)marks.size(), marks.data());
    if (!media.empty()) ppdMarkOption(ppd, "PageSize", media.c_str());

    // Resolution and colour as the queue's driver would set them up for this job.
    cups_page_header2_t header{};
    if (cupsRasterInterpretPPD(&header, ppd, (int)marks.size(), marks.data(), nullptr) == 0 &&
        header.HWResolution[0] >= 10 && header.HWResolution[1] >= 10) {
        q.xdpi = (int)header.HWResolution[0];
        q.ydpi = (int)header.HWResolution[1];
    } else if (ppd_choice_t* r = ppdFindMarkedChoice(ppd, "Resolution")) {
        int x = 0, y = 0;
        if (std::sscanf(r->choice, "%dx%d", &x, &y) >= 1 && x >= 10) q.xdpi = x, q.ydpi = y >= 10 ? y : x;
    }
    bool device_colour = ppd->color_device != 0;
    if (header.cupsColorSpace == CUPS_CSPACE_SW || header.cupsColorSpace == CUPS_CSPACE_W ||
        header.cupsColorSpace == CUPS_CSPACE_K)
        device_colour = false;
    q.colour = colour.has_value() ? (*colour && ppd->color_device) : device_colour;
    q.manual_copies = ppd->manual_copies != 0;

    if (ppd_size_t* size = ppdPageSize(ppd, nullptr); size && size->width > 0 && size->length > 0) {
        q.width_pt = size->width;
        q.height_pt = size->length;
        q.left_pt = std::max(0.0f, size->left);
        q.bottom_pt = std::max(0.0f, size->bottom);
        q.right_pt = std::max(0.0f, size->width - size->right);
        q.top_pt = std::max(0.0f, size->length - size->top);
        q.paper = format("%.2fx%.2fmm", size->width * 25.4 / 72, size->length * 25.4 / 72);
    } else {
        q.paper = media;
        q.notes.push_back("the queue's PPD names no paper size; printing on the default paper");
    }
    ppdClose(ppd);
    return q;
}

std::string printers_file_section(const QueuePrinter& q, const std::string& name, const std::string& output) {
    std::string text = "[" + name + "]\n";
    text += std::string("kind = ") + (q.pwg ? "pwg" : "pdf") + "\n";
    const std::string res = q.xdpi == q.ydpi ? std::to_string(q.xdpi) : std::to_string(q.xdpi) + "x" + std::to_string(q.ydpi);
    text += "resolutions = " + res + "\nresolution = " + res + "\n";
    if (!q.paper.empty()) text += "paper = " + q.paper + "\n";
    const double mm = 25.4 / 72;
    text += "margins = " + format("%.2fmm, %.2fmm", q.left_pt * mm, q.top_pt * mm) + ", " +
            format("%.2fmm, %.2fmm", q.right_pt * mm, q.bottom_pt * mm) + "\n";
    text += std::string("colour = ") + (q.colour ? "yes" : "no") + "\n";
    text += "output = " + output + "\n";
    return text;
}

}  // namespace lucentra::cups
