// The words `lucentra copy` and `lucentra scanners` use for what scanners call
// by many names, and the choices made from what a scanner offers.
//
//   sources: flatbed ("Flatbed", "Platen", "Normal"), adf (a feeder: "ADF",
//            "Automatic Document Feeder", "ADF Front"), adf-duplex ("ADF Duplex",
//            "Duplex");
//   modes:   color ("Color", "Colour", "RGB"), gray ("Gray", "Grey",
//            "Grayscale"), lineart ("Lineart", "Binary", "Black & White").
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/scanner.h"

namespace lucentra::scan {

// "flatbed", "adf", "adf-duplex" or "" for a source name a scanner gives.
std::string source_keyword(const std::string& source_name);
// "color", "gray", "lineart" or "" for a mode name a scanner gives.
std::string mode_keyword(const std::string& mode_name);

// The scanner's choice for a keyword: the first of `names` whose keyword it is.
std::optional<std::string> name_for(const std::vector<std::string>& names, const std::string& keyword,
                                    std::string (*keyword_of)(const std::string&));

// The resolution to scan at to give `wanted` dpi: within the scanner's range
// (never above its maximum), on its steps, rounded up (a little more detail is
// shrunk away, a little less would be enlarged); from a list, the smallest at
// or above `wanted`, else the largest.
double choose_resolution(double wanted, const NumberRange& range, const std::vector<double>& list);

// A scan area: "WxH" in millimetres (or with a unit: "8.5x11in", "21x29.7cm",
// "210x297mm"), or a paper name libpaper knows ("letter", "a4", "legal"...).
// Width and height in millimetres; nothing when the text is neither.
std::optional<std::pair<double, double>> parse_area(const std::string& text);

}  // namespace lucentra::scan
