#include "cups/queue_printer.h"

#include <cups/ppd.h>
#include <cups/raster.h>

#include <algorithm>
#include <clocale>
#include <cmath>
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

// printer-resolution as the server passes it: "600dpi", "300x600dpi", "118dpcm".
bool parse_resolution(const std::string& text, int* x, int* y) {
    int a = 0, b = 0, used = 0;
    char unit[8] = "";
    if (std::sscanf(text.c_str(), "%dx%d%7s%n", &a, &b, unit, &used) == 3 && used == (int)text.size()) {
    } else if (std::sscanf(text.c_str(), "%d%7s%n", &a, unit, &used) == 2 && used == (int)text.size()) {
        b = a;
    } else {
        return false;
    }
    const std::string u = unit;
    if (u == "dpcm") a = (int)(a * 2.54 + 0.5), b = (int)(b * 2.54 + 0.5);
    else if (u != "dpi") return false;
    if (a < 10 || a > 9600 || b < 10 || b > 9600) return false;
    *x = a, *y = b;
    return true;
}

// Every resolution the PPD names: its Resolution choices and default, and the
// HWResolution an option's choice sets up (an IPP Everywhere queue's print
// qualities).
std::vector<std::pair<int, int>> ppd_resolutions(ppd_file_t* ppd) {
    std::vector<std::pair<int, int>> out;
    auto add = [&](int x, int y) {
        if (x >= 10 && y >= 10 && std::find(out.begin(), out.end(), std::pair{x, y}) == out.end()) out.emplace_back(x, y);
    };
    auto add_text = [&](const char* text) {
        int x = 0, y = 0;
        if (!text) return;
        int n = std::sscanf(text, "%dx%d", &x, &y);
        if (n >= 1) add(x, n == 2 ? y : x);
    };
    if (ppd_attr_t* d = ppdFindAttr(ppd, "DefaultResolution", nullptr)) add_text(d->value);
    for (int g = 0; g < ppd->num_groups; ++g) {
        const ppd_group_t& group = ppd->groups[g];
        for (int o = 0; o < group.num_options; ++o) {
            const ppd_option_t& option = group.options[o];
            for (int c = 0; c < option.num_choices; ++c) {
                const ppd_choice_t& choice = option.choices[c];
                if (std::strcmp(option.keyword, "Resolution") == 0) add_text(choice.choice);
                const char* code = choice.code ? std::strstr(choice.code, "/HWResolution") : nullptr;
                int x = 0, y = 0;
                if (code && std::sscanf(code, "/HWResolution [%d %d]", &x, &y) == 2) add(x, y);
                else if (code && std::sscanf(code, "/HWResolution[%d %d]", &x, &y) == 2) add(x, y);
            }
        }
    }
    return out;
}

// The PPD's page size for the paper `media` names: by the PPD's own name ("A4",
// "Custom.4x6in" where it takes custom sizes), else a size it lists of the
// PWG, legacy or PPD name's dimensions ("iso_a4_210x297mm", "Custom.4x6in" on a
// queue with a 4 x 6 in paper). Null when the queue has no such paper.
ppd_size_t* ppd_size_for(ppd_file_t* ppd, const std::string& media) {
    if (ppd_size_t* size = ppdPageSize(ppd, media.c_str())) return size;
    for (pwg_media_t* m : {pwgMediaForPWG(media.c_str()), pwgMediaForLegacy(media.c_str()), pwgMediaForPPD(media.c_str())}) {
        if (!m) continue;
        const double w = m->width * 72 / 2540.0, h = m->length * 72 / 2540.0;
        for (int i = 0; i < ppd->num_sizes; ++i)
            if (std::fabs(ppd->sizes[i].width - w) < 1 && std::fabs(ppd->sizes[i].length - h) < 1) return &ppd->sizes[i];
    }
    return nullptr;
}

std::string dpi_text(int x, int y) {
    return x == y ? std::to_string(x) + " dpi" : std::to_string(x) + "x" + std::to_string(y) + " dpi";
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
        for (const auto& [name, value] : options)
            if (name == "printer-resolution" && !parse_resolution(value, &q.xdpi, &q.ydpi))
                q.notes.push_back("printer-resolution=" + value + " is not a resolution; printing at " +
                                  dpi_text(q.xdpi, q.ydpi));
        return q;
    }
    q.ppd = true;
    std::vector<cups_option_t> marks;
    for (const auto& [name, value] : options)
        marks.push_back({const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str())});
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, (int)marks.size(), marks.data());
    // The server passes media through unchecked; the queue's paper is all its
    // printer has.
    bool unknown_media = false;
    if (!media.empty()) {
        ppd_size_t* wanted = ppd_size_for(ppd, media);
        if (wanted && std::strncmp(wanted->name, "Custom", 6) != 0) ppdMarkOption(ppd, "PageSize", wanted->name);
        else if (wanted) ppdMarkOption(ppd, "PageSize", media.c_str());
        unknown_media = !wanted;
    }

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
    // printer-resolution is no PPD option (an IPP Everywhere queue offers its
    // resolutions as print qualities), so the job's is taken here when the
    // queue offers it.
    for (const auto& [name, value] : options) {
        if (name != "printer-resolution") continue;
        int x = 0, y = 0;
        const auto offered = ppd_resolutions(ppd);
        if (parse_resolution(value, &x, &y) &&
            (offered.empty() || std::find(offered.begin(), offered.end(), std::pair{x, y}) != offered.end())) {
            q.xdpi = x, q.ydpi = y;
        } else {
            std::string list;
            for (auto [ox, oy] : offered) list += (list.empty() ? "" : ", ") + dpi_text(ox, oy);
            q.notes.push_back("printer-resolution=" + value + ": the queue prints at " + list + "; printing at " +
                              dpi_text(q.xdpi, q.ydpi));
        }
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
        if (unknown_media)
            q.notes.push_back("media=" + media + ": the queue has no such paper; printing on " +
                              (size->name[0] ? std::string(size->name) : q.paper));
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
