#include "cups/filter_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "job/job_options.h"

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

// A shared parser's refusal, under the server's name for the option.
void check(const std::string& name, const std::string& why) {
    if (!why.empty()) throw FilterOptionError(name + ": " + why);
}

}  // namespace

FilterOptions read_filter_options(const std::vector<std::pair<std::string, std::string>>& options) {
    FilterOptions o;
    parse_scale("", o.settings);  // lucentra print's default: actual size when it fits, else fit
    for (const auto& [raw_name, value] : options) {
        const std::string name = lower(raw_name);
        if (name == "media" || name == "pagesize" || name == "media-size-name") {
            // media may list a tray or type too ("A4,Plain"); the size comes first.
            if (o.media.empty() || name == "media") o.media = value.substr(0, value.find(','));
        } else if (name == "fit-to-page") {
            if (boolean(name, value)) {
                o.size = PageSize::Settled;
                parse_scale("fit", o.settings);
            }
        } else if (name == "print-scaling") {
            // IPP's names for lucentra print's sizes; auto-fit shrinks a page only
            // when it does not fit, as auto does here.
            const std::string v = lower(value);
            const std::string scale = v == "auto" || v == "auto-fit" ? "auto"
                                      : v == "fit" || v == "fill"    ? v
                                      : v == "none"                  ? "actual"
                                                                     : "";
            if (scale.empty())
                throw FilterOptionError("print-scaling must be auto, auto-fit, fit, fill or none, not \"" + value + "\"");
            o.size = PageSize::Settled;
            check(name, parse_scale(scale, o.settings));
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
            check(name, parse_page_ranges(value, &o.settings.job.pages));
        } else if (name == "orientation-requested") {
            // Pages turn a quarter counter-clockwise for landscape, as IPP's 4
            // asks; the reverse turns (5, 6) are the same pages upside down,
            // which the destination cannot print.
            const int turn = (int)number(name, value, 3, 6);
            check(name, parse_orientation(turn == 4 || turn == 5 ? "landscape" : "portrait", o.settings));
            if (turn == 5) o.notes.push_back("orientation-requested=5 (reverse landscape) prints as landscape");
            if (turn == 6) o.notes.push_back("orientation-requested=6 (reverse portrait) prints as portrait");
        } else if (name == "landscape") {
            // lp -o landscape, as old clients send it.
            if (boolean(name, value)) parse_orientation("landscape", o.settings);
        } else if (name == "print-color-mode") {
            std::string v = lower(value);
            if (v == "process-monochrome" || v == "bi-level" || v == "process-bi-level") v = "monochrome";
            check(name, parse_color_mode(v, &o.settings.job.color_mode));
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
    if (o.size == PageSize::Settled) return;
    const double width_in = first.width / first.xres, height_in = first.height / first.yres;
    const double fit = std::min(printable_width_in / width_in, printable_height_in / height_in);
    double percent = o.size == PageSize::PagePercent ? fit * o.size_value
                     : o.size == PageSize::Ppi       ? 100 * first.xres / o.size_value
                                                     : o.size_value;
    // The destination scales pages between 12 % and 1200 %.
    const double clamped = std::clamp(percent, 12.0, 1200.0);
    if (std::fabs(clamped - percent) > 0.01)
        o.notes.push_back("the page prints at " + std::to_string((int)std::lround(clamped)) +
                          " %, the nearest size possible");
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", clamped);
    parse_scale(text, o.settings);
}

}  // namespace lucentra::cups
