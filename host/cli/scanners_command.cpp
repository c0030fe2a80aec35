// lucentra scanners: every scanner SANE finds, with its sources, modes,
// resolutions and scan area.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "scan/scan_choices.h"
#include "scan/scanner.h"

namespace lucentra::cli {
namespace {

using namespace lucentra::scan;

// %g drops trailing zeros, so 600.0 prints as "600" and 25.4 as "25.4".
std::string number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

// "adf (Automatic Document Feeder)": our word, and the scanner's own name.
std::string with_keywords(const std::vector<std::string>& names, std::string (*keyword_of)(const std::string&)) {
    std::string out;
    for (const std::string& n : names) {
        std::string k = keyword_of(n);
        // When keyword_of returns "", the scanner's name is shown alone in quotes; otherwise it is
        // shown as keyword (name).
        out += (out.empty() ? "" : ", ") + (k.empty() ? "\"" + n + "\"" : k + " (" + n + ")");
    }
    return out;
}

void describe(const Scanner& s) {
    std::vector<std::string> sources = s.choices("source");
    // A scanner with no source choices is reported as flatbed.
    printf("  sources: %s\n", sources.empty() ? "flatbed" : with_keywords(sources, source_keyword).c_str());
    std::vector<std::string> modes = s.choices("mode");
    std::string mode_text = with_keywords(modes, mode_keyword);
    bool line_art = false;
    for (const std::string& m : modes) line_art = line_art || mode_keyword(m) == "lineart";
    std::vector<double> depths;
    // When no listed mode maps to lineart, a depth reaching 1 bit still allows lineart, so it is
    // added to the modes.
    if (!line_art && s.range("depth", &depths)) {
        // For a list of depths this uses the list's first value; for a continuous range it uses
        // the range's min.
        bool one_bit = depths.empty() ? s.range("depth")->min <= 1 : depths.front() <= 1;
        if (one_bit) mode_text += ", lineart (1-bit gray)";
    }
    printf("  modes: %s\n", mode_text.empty() ? "(the scanner's own)" : mode_text.c_str());
    std::vector<double> list;
    // A filled list means discrete resolutions; otherwise the range is shown as bounds, e.g. min
    // 75, max 1200, quant 25 gives "75 to 1200 in steps of 25".
    if (auto r = s.range("resolution", &list)) {
        std::string text;
        if (!list.empty()) {
            for (double v : list) text += (text.empty() ? "" : ", ") + number(v);
        } else {
            text = number(r->min) + " to " + number(r->max);
            if (r->quant > 1) text += " in steps of " + number(r->quant);
        }
        printf("  resolutions: %s dpi\n", text.c_str());
    }
    auto x = s.range("br-x"), y = s.range("br-y");
    if (x && y) {
        // The width is br-x's max less tl-x's min, with a missing tl-x counted as 0; for example,
        // 215.9 less 0 gives 215.9 mm.
        const double left = s.range("tl-x") ? s.range("tl-x")->min : 0, top = s.range("tl-y") ? s.range("tl-y")->min : 0;
        printf("  area: %s x %s mm\n", number(x->max - left).c_str(), number(y->max - top).c_str());
    }
}

}  // namespace

int scanners_command() {
    try {
        SaneLibrary sane;
        std::vector<DeviceName> devices = sane.devices();
        if (devices.empty()) {
            printf("No scanner found.\n");
            return kOk;
        }
        for (const DeviceName& d : devices) {
            printf("%s: %s %s (%s)\n", d.name.c_str(), d.vendor.c_str(), d.model.c_str(), d.type.c_str());
            // A scanner that cannot be opened shows its error under its own line, and listing goes
            // on with the next device.
            try {
                Scanner scanner(d.name);
                describe(scanner);
            } catch (const ScanError& e) {
                printf("  (%s)\n", e.what());
            }
        }
    } catch (const ScanError& e) {
        fprintf(stderr, "lucentra: %s\n", e.what());
        return kFailed;
    }
    return kOk;
}

}  // namespace lucentra::cli
