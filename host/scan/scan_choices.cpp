/*
 * Turns the many source and mode names that scanners report into fixed keywords, and picks a
 * scanner's own name for a keyword. It also chooses a resolution within a scanner's range or list,
 * and reads a scan area given as dimensions or as a libpaper paper name. The keyword functions are
 * plain substring tests on a lowercased name, so either one can serve as name_for's keyword_of.
 */
#include "scan/scan_choices.h"

#include <paper.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace lucentra::scan {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

std::string source_keyword(const std::string& source_name) {
    const std::string s = lower(source_name);
    // Duplex is tested first because "ADF Duplex" also contains "adf" and would otherwise count as
    // a plain feeder.
    if (has(s, "duplex")) return "adf-duplex";
    if (has(s, "adf") || has(s, "feeder") || has(s, "automatic")) return "adf";
    if (has(s, "flatbed") || has(s, "platen") || s == "normal") return "flatbed";
    return "";
}

std::string mode_keyword(const std::string& mode_name) {
    const std::string s = lower(mode_name);
    if (has(s, "color") || has(s, "colour") || s == "rgb") return "color";
    if (has(s, "gray") || has(s, "grey")) return "gray";
    if (has(s, "lineart") || has(s, "binary") || has(s, "black & white") || has(s, "black and white")) return "lineart";
    return "";
}

std::optional<std::string> name_for(const std::vector<std::string>& names, const std::string& keyword,
                                    std::string (*keyword_of)(const std::string&)) {
    for (const std::string& n : names)
        if (keyword_of(n) == keyword) return n;
    return std::nullopt;
}

double choose_resolution(double wanted, const NumberRange& range, const std::vector<double>& list) {
    if (!list.empty()) {
        for (double v : list)
            if (v >= wanted - 1e-6) return v;
        return list.back();
    }
    double r = std::clamp(wanted, range.min, range.max);
    if (range.quant > 0) {
        // Rounds up onto the step grid counted from min; the small epsilon keeps an exact step
        // from moving up a step. With min 50, step 25 and wanted 310, 10.4 steps become 11, giving
        // 325. If that passes max, it drops back one step.
        r = range.min + std::ceil((r - range.min) / range.quant - 1e-9) * range.quant;
        if (r > range.max + 1e-9) r -= range.quant;
    }
    return r;
}

std::optional<std::pair<double, double>> parse_area(const std::string& text) {
    const std::string t = lower(text);
    size_t x = t.find('x');
    if (x != std::string::npos && x > 0 && (std::isdigit((unsigned char)t[0]) || t[0] == '.')) {
        char* end = nullptr;
        double w = strtod(t.c_str(), &end);
        // The width must end exactly at the 'x', so "8.5cmx11" is refused.
        if (end != t.c_str() + x) return std::nullopt;
        const char* rest = t.c_str() + x + 1;
        double h = strtod(rest, &end);
        if (end == rest) return std::nullopt;
        std::string unit = end;
        double mm = unit.empty() || unit == "mm" ? 1 : unit == "cm" ? 10 : unit == "in" ? 25.4 : 0;
        if (mm == 0 || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
        return std::make_pair(w * mm, h * mm);
    }
    // libpaper keeps its table in process state: set it up once.
    static std::once_flag once;
    std::call_once(once, [] { paperinit(); });
    const struct paper* p = paperinfo(t.c_str());
    if (!p) return std::nullopt;
    // PostScript points, 72 to the inch.
    return std::make_pair(paperpswidth(p) * 25.4 / 72, paperpsheight(p) * 25.4 / 72);
}

}  // namespace lucentra::scan
