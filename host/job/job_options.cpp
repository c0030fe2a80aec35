/*
 * Turns option text into JobOptions fields: each parser returns "" on success and the refusal text
 * otherwise, writing its output only on success. parse_page_ranges yields sorted, merged ranges;
 * page_ranges_text writes them back as IPP text, and page_selected tests pages against them.
 * printer_from_environment picks the default destination.
 */
#include "job/job_options.h"

#include <algorithm>
#include <cstdlib>

namespace lucentra {
namespace {

// Only ASCII A–Z are changed; other bytes compare as given.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

// A whole positive number of at most six digits; 0 when the text is none.
int page_number(const std::string& text) {
    // Six digits keep atoi within int (999999 at most). "0", signs and spaces all give 0 and are
    // refused; "007" gives 7.
    if (text.empty() || text.size() > 6) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return std::atoi(text.c_str());
}

}  // namespace

// out gets the lower-case form, while the refusal quotes the text as given.
std::string parse_sides(const std::string& text, std::string* out) {
    std::string t = lower(text);
    if (t == "one-sided" || t == "two-sided-long-edge" || t == "two-sided-short-edge") {
        *out = t;
        return "";
    }
    return "sides are one-sided, two-sided-long-edge or two-sided-short-edge, not \"" + text + "\"";
}

std::string parse_color_mode(const std::string& text, std::string* out) {
    std::string t = lower(text);
    // The British spelling is accepted but stored as "color".
    if (t == "colour") t = "color";
    if (t == "auto" || t == "color" || t == "monochrome") {
        *out = t;
        return "";
    }
    return "the color mode is auto, color or monochrome, not \"" + text + "\"";
}

std::string parse_page_ranges(const std::string& text, std::vector<PageRange>* out) {
    const std::string refused = "page ranges are like 1-3,7 or 5- (pages counted from 1), not \"" + text + "\"";
    std::vector<PageRange> ranges;
    size_t start = 0;
    // Because the loop also runs when start reaches the end, a trailing comma yields an empty
    // part, which is refused: "1-3," fails, and so does empty text.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = part.find('-');
        PageRange r;
        if (dash == std::string::npos) {
            r.first = r.last = page_number(part);
            if (r.first == 0) return refused;
        } else {
            r.first = page_number(part.substr(0, dash));
            std::string tail = part.substr(dash + 1);
            // "5-" leaves last 0 (open end). "-3", "3-1" and "1-2-3" are refused.
            r.last = tail.empty() ? 0 : page_number(tail);
            if (r.first == 0 || (!tail.empty() && (r.last == 0 || r.last < r.first))) return refused;
        }
        ranges.push_back(r);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Printers want ascending ranges that do not overlap: sort and merge.
    std::sort(ranges.begin(), ranges.end(), [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
    std::vector<PageRange> merged;
    for (const PageRange& r : ranges) {
        // Overlapping or adjacent ranges join, and an open range absorbs all later ones:
        // "7,1-3,4-5" sorts to 1-3,4-5,7, merges 4-5 into 1-5 (4 ≤ 3+1), and keeps 7 apart (7 >
        // 6).
        if (!merged.empty() && (merged.back().last == 0 || r.first <= merged.back().last + 1)) {
            PageRange& m = merged.back();
            if (m.last != 0) m.last = r.last == 0 ? 0 : std::max(m.last, r.last);
            continue;
        }
        merged.push_back(r);
    }
    *out = merged;
    return "";
}

std::string parse_job_attribute(const std::string& text, std::pair<std::string, std::string>* out) {
    auto equals = text.find('=');
    std::string name = equals == std::string::npos ? "" : text.substr(0, equals);
    bool good = !name.empty() && name[0] >= 'a' && name[0] <= 'z';
    for (char c : name) good = good && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    // Without '=', the name is empty and the test stops before equals + 1 is used. An empty value
    // ("a=") is refused.
    if (!good || equals + 1 >= text.size())
        return "a job option is NAME=VALUE with an IPP attribute name (e.g. print-quality=5), not \"" + text + "\"";
    *out = {name, text.substr(equals + 1)};
    return "";
}

std::string printer_from_environment() {
    // LPDEST wins even when it is "lp"; an empty variable counts as unset.
    if (const char* lpdest = std::getenv("LPDEST"); lpdest && *lpdest) return lpdest;
    if (const char* printer = std::getenv("PRINTER"); printer && *printer && std::string(printer) != "lp")
        return printer;
    return "";
}

std::string page_ranges_text(const std::vector<PageRange>& ranges, int pages) {
    std::string text;
    for (const PageRange& r : ranges) {
        // The open end is closed at max(first, pages): "5-" gives "5-9" with 9 pages and "5" with
        // 3.
        int last = r.last == 0 ? std::max(r.first, pages) : r.last;
        text += (text.empty() ? "" : ",") + std::to_string(r.first);
        if (last != r.first) text += "-" + std::to_string(last);
    }
    return text;
}

bool page_selected(const std::vector<PageRange>& ranges, int page) {
    if (ranges.empty()) return true;
    for (const PageRange& r : ranges)
        if (page >= r.first && (r.last == 0 || page <= r.last)) return true;
    return false;
}

}  // namespace lucentra
