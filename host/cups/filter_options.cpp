#include "cups/filter_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace lucentra::cups {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// A number in `low`..`high`, or an error naming the option.
double number(const std::string& name, const std::string& value, double low, double high) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high)
        throw FilterOptionError(name + " must be a number from " + std::to_string((int)low) + " to " +
                                std::to_string((int)high) + ", not \"" + value + "\"");
    return v;
}

// CUPS booleans: a bare option name, or true/yes/on.
bool boolean(const std::string& name, const std::string& value) {
    std::string v = lower(value);
    if (v.empty() || v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    throw FilterOptionError(name + " must be true or false, not \"" + value + "\"");
}

int whole(const std::string& text, const std::string& all) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > INT_MAX)
        throw FilterOptionError("page-ranges must be like 1-3,7, not \"" + all + "\"");
    return (int)v;
}

}  // namespace

std::vector<std::pair<int, int>> parse_page_ranges(const std::string& text) {
    std::vector<std::pair<int, int>> ranges;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = part.find('-');
        int first, last;
        if (dash == std::string::npos) {
            first = last = whole(part, text);
        } else {
            first = dash == 0 ? 1 : whole(part.substr(0, dash), text);
            last = dash + 1 == part.size() ? INT_MAX : whole(part.substr(dash + 1), text);
        }
        if (first > last) throw FilterOptionError("page-ranges must be like 1-3,7, not \"" + text + "\"");
        ranges.emplace_back(first, last);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ranges;
}

bool page_selected(const std::vector<std::pair<int, int>>& ranges, int page) {
    if (ranges.empty()) return true;
    for (auto [first, last] : ranges)
        if (page >= first && page <= last) return true;
    return false;
}

FilterOptions read_filter_options(const std::vector<std::pair<std::string, std::string>>& options) {
    FilterOptions o;
    for (const auto& [raw_name, value] : options) {
        const std::string name = lower(raw_name);
        if (name == "media" || name == "pagesize" || name == "media-size-name") {
            // media may list a tray or type too ("A4,Plain"); the size comes first.
            if (o.media.empty() || name == "media") o.media = value.substr(0, value.find(','));
        } else if (name == "fit-to-page") {
            if (boolean(name, value)) o.size = PageSize::Fit;
        } else if (name == "print-scaling") {
            std::string v = lower(value);
            if (v == "auto") o.size = PageSize::Auto;
            else if (v == "auto-fit" || v == "fit") o.size = PageSize::Fit;
            else if (v == "fill") o.size = PageSize::Fill;
            else if (v == "none") o.size = PageSize::Actual;
            else throw FilterOptionError("print-scaling must be auto, auto-fit, fit, fill or none, not \"" + value + "\"");
        } else if (name == "scaling") {
            o.size = PageSize::PagePercent;
            o.size_value = number(name, value, 1, 800);
        } else if (name == "natural-scaling") {
            o.size = PageSize::NaturalPercent;
            o.size_value = number(name, value, 1, 800);
        } else if (name == "ppi") {
            o.size = PageSize::Ppi;
            o.size_value = number(name, value, 1, 20000);
        } else if (name == "page-ranges") {
            o.page_ranges = parse_page_ranges(value);
        } else if (name == "orientation-requested") {
            o.orientation = (int)number(name, value, 3, 6);
        } else if (name == "print-color-mode") {
            std::string v = lower(value);
            if (v == "color") o.colour = true;
            else if (v == "monochrome" || v == "process-monochrome" || v == "bi-level" || v == "process-bi-level")
                o.colour = false;
            else if (v != "auto")
                throw FilterOptionError("print-color-mode must be auto, color or monochrome, not \"" + value + "\"");
        } else if (name == "brightness") {
            // cups-filters scale samples by a percentage; our brightness adds to
            // them. 100 % is unchanged; each percent away moves by 2.55 levels.
            double percent = number(name, value, 0, 200);
            o.settings.brightness = (int)std::lround((percent - 100) * 2.55);
        }
    }
    return o;
}

void resolve_page_size(FilterOptions& o, const PageInfo& first, double printable_width_in,
                       double printable_height_in) {
    const double width_in = first.width / first.xres, height_in = first.height / first.yres;
    const double fit = std::min(printable_width_in / width_in, printable_height_in / height_in);
    auto percent = [&](double p) {
        // The destination scales pages between 12 % and 1200 %.
        double clamped = std::clamp(p, 12.0, 1200.0);
        if (std::fabs(clamped - p) > 0.01)
            o.notes.push_back("the page prints at " + std::to_string((int)std::lround(clamped)) + " %, the nearest size possible");
        o.settings.scale = ScaleMode::Percent;
        o.settings.scale_percent = (float)clamped;
    };
    switch (o.size) {
        case PageSize::Default: break;
        case PageSize::Actual: o.settings.scale = ScaleMode::Actual; break;
        case PageSize::Fit: o.settings.scale = ScaleMode::Fit; break;
        case PageSize::Auto:
            // Actual size when the scan fits the printable area, else fitted.
            o.settings.scale = fit >= 1 ? ScaleMode::Actual : ScaleMode::Fit;
            break;
        case PageSize::Fill: percent(100 * std::max(printable_width_in / width_in, printable_height_in / height_in));
            o.notes.push_back("print-scaling=fill: the page covers the printable area; what overflows is not printed");
            break;
        case PageSize::PagePercent: percent(fit * o.size_value); break;
        case PageSize::NaturalPercent: percent(o.size_value); break;
        case PageSize::Ppi: percent(100 * first.xres / o.size_value); break;
    }
}

}  // namespace lucentra::cups
