/*
 * Parses the scale, position and orientation options into a JobSettings, returning "" or a refusal
 * text. Each one-line case assigns the field and then returns "" through the comma operator.
 */
#include "job/job_settings.h"

#include <cmath>
#include <cstdlib>

namespace lucentra {

std::string parse_scale(const std::string& text, JobSettings& settings) {
    if (text.empty() || text == "auto") return settings.scale = ScaleMode::Auto, "";
    if (text == "actual") return settings.scale = ScaleMode::Actual, "";
    if (text == "fit") return settings.scale = ScaleMode::Fit, "";
    if (text == "fill") return settings.scale = ScaleMode::Fill, "";
    // The percent sign is optional, so "150%" and "150" both give 150; "%" alone leaves an empty
    // number and is refused. Empty text has already returned above, so back() is never called on
    // it.
    std::string number = text.back() == '%' ? text.substr(0, text.size() - 1) : text;
    char* end = nullptr;
    double percent = std::strtod(number.c_str(), &end);
    // The destination prints pages between 12 % and 1200 % of their size.
    if (number.empty() || *end != '\0' || !std::isfinite(percent) || percent < 12 || percent > 1200)
        return "must be auto, fit, fill, actual or a percentage from 12 to 1200, not \"" + text + "\"";
    settings.scale = ScaleMode::Percent;
    settings.scale_percent = (float)percent;
    return "";
}

std::string parse_position(const std::string& text, JobSettings& settings) {
    // Unlike scale and orientation, empty text has no default here and is refused.
    if (text == "center" || text == "centre") return settings.position = PagePosition::Center, "";
    if (text == "top-left") return settings.position = PagePosition::TopLeft, "";
    return "must be center or top-left, not \"" + text + "\"";
}

std::string parse_orientation(const std::string& text, JobSettings& settings) {
    if (text.empty() || text == "auto") return settings.orientation = PageOrientation::Auto, "";
    if (text == "portrait") return settings.orientation = PageOrientation::Portrait, "";
    if (text == "landscape") return settings.orientation = PageOrientation::Landscape, "";
    return "must be auto, portrait or landscape, not \"" + text + "\"";
}

}  // namespace lucentra
