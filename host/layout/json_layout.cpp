/*
 * Turns the text of a JSON layout file into a Layout, refusing anything it does not understand
 * with a LayoutError whose message begins with the file, page and region concerned.
 * read_json_layout parses the text, checks the top-level object and passes each page to read_page.
 * read_page resolves the scan's path against the layout file's folder and passes each region to
 * read_region. Every check goes through a Place, whose prefix grows from path to page to region,
 * and the first bad field ends the whole read. A field named "comment" is accepted at every level
 * and ignored.
 */
#include "layout/json_layout.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "layout/region_classes.h"
#include "outline/svg_path.h"

namespace lucentra {
namespace {

using nlohmann::json;

// Bound on the absolute value of a coordinate, so negative coordinates down to -1000000 also pass.
constexpr double kMaxCoordinate = 1000000;

// Raises errors prefixed with the place they concern ("layout.json: page 1,
// region 2 ("title"): ...").
struct Place {
    std::string prefix;
    [[noreturn]] void fail(const std::string& what) const { throw LayoutError(prefix + ": " + what); }

    // Each key must be "comment" or one of `allowed`. The first unknown key fails, and the message
    // lists the allowed names in the order given.
    void only_fields(const json& object, std::initializer_list<const char*> allowed) const {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = it.key() == "comment";
            for (const char* name : allowed) known = known || it.key() == name;
            if (!known) {
                std::string list;
                for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
                fail("unknown field \"" + it.key() + "\" (known: " + list + ")");
            }
        }
    }
    // Strings, booleans, null, arrays and objects all fail here, as do values the finiteness test
    // rejects.
    double number(const json& v, const std::string& what) const {
        if (!v.is_number()) fail(what + " must be a number");
        double d = v.get<double>();
        if (!std::isfinite(d)) fail(what + " must be a finite number");
        return d;
    }
    // A coordinate in scan pixels: a page has at most a few hundred thousand.
    float coordinate(const json& v, const std::string& what) const {
        double d = number(v, what);
        if (!(std::fabs(d) <= kMaxCoordinate)) fail(what + " is out of range (a scan has at most 1000000 pixels a side)");
        return (float)d;
    }
    // A float such as 3.0 fails because it is not stored as an integer. Unsigned values above
    // LLONG_MAX are clamped, so they fail the range test with a large positive number rather than
    // wrapping negative. The default bounds are the int range, so the final cast keeps the value.
    int whole(const json& v, const std::string& what, long low = INT_MIN, long high = INT_MAX) const {
        if (!v.is_number_integer()) fail(what + " must be a whole number");
        long long n = v.is_number_unsigned() ? (long long)std::min<uint64_t>(v.get<uint64_t>(), LLONG_MAX)
                                             : v.get<long long>();
        if (n < low || n > high)
            fail(what + " must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                 std::to_string(n));
        return (int)n;
    }
};

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// Every point is read before the count is checked. One point fails with "the polygon has 1 point;
// a region needs at least three".
std::vector<EPOINT> read_polygon(const json& v, const Place& at) {
    if (!v.is_array()) at.fail("\"polygon\" must be a list of [x, y] points");
    std::vector<EPOINT> points;
    for (size_t i = 0; i < v.size(); ++i) {
        const json& p = v[i];
        if (!p.is_array() || p.size() != 2)
            at.fail("point " + std::to_string(i + 1) + " of \"polygon\" must be [x, y]");
        std::string name = "point " + std::to_string(i + 1) + " of \"polygon\"";
        points.emplace_back(at.coordinate(p[0], name), at.coordinate(p[1], name));
    }
    if (points.size() < 3)
        at.fail("the polygon has " + std::to_string(points.size()) + " point" + (points.size() == 1 ? "" : "s") +
                "; a region needs at least three");
    return points;
}

// Expands the box into four corners: top-left, top-right, bottom-right, bottom-left. A box with
// zero width or height fails.
std::vector<EPOINT> read_box(const json& v, const Place& at) {
    if (!v.is_array() || v.size() != 4) at.fail("\"box\" must be [left, top, right, bottom]");
    float l = at.coordinate(v[0], "\"box\""), t = at.coordinate(v[1], "\"box\"");
    float r = at.coordinate(v[2], "\"box\""), b = at.coordinate(v[3], "\"box\"");
    if (!(r > l) || !(b > t)) at.fail("\"box\" must have right > left and bottom > top");
    return {{l, t}, {r, t}, {r, b}, {l, b}};
}

// The text must be '#' followed by exactly six hex digits, in either case. Red and blue are then
// swapped: "#FF8000" gives 0xFF8000, stored as 0x0080FF.
uint32_t read_fill(const json& v, const Place& at) {
    std::string text = v.is_string() ? v.get<std::string>() : "";
    if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        at.fail("\"fill\" must be a colour written #RRGGBB");
    unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    // CLART colours are 0x00BBGGRR.
    return (uint32_t)(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// The label is built before the object check, so even "a region must be an object" names the
// region by its position. The name joins the label only when it is text.
LayoutRegion read_region(const json& v, size_t index, const Place& page_place) {
    LayoutRegion region;
    region.number = (int)index + 1;
    region.label = "region " + std::to_string(index + 1);
    if (v.is_object() && v.contains("name") && v["name"].is_string()) {
        region.id = v["name"].get<std::string>();
        region.label += " (" + quote(region.id) + ")";
    }
    Place at{page_place.prefix + ", " + region.label};
    if (!v.is_object()) at.fail("a region must be an object");
    at.only_fields(v, {"class", "polygon", "box", "number", "order", "orientation", "subtype", "colour", "drawing",
                       "fill", "name"});
    if (v.contains("name") && !v["name"].is_string()) at.fail("\"name\" must be text");

    if (!v.contains("class")) at.fail("the region has no \"class\"");
    const json& cls = v["class"];
    std::optional<CLASS_ID> id;
    if (cls.is_string())
        id = region_class_from_name(cls.get<std::string>());
    else if (cls.is_number_integer()) {
        // Unsigned values are clamped to 100000, which lies outside the accepted range. A huge or
        // negative number therefore ends in the same "unknown region type" message as a bad name.
        long long n = cls.is_number_unsigned() ? (long long)std::min<uint64_t>(cls.get<uint64_t>(), 100000)
                                               : cls.get<long long>();
        if (n >= 0 && n < 100000 && known_region_class((CLASS_ID)n)) id = (CLASS_ID)n;
    }
    if (!id) at.fail("unknown region type " + cls.dump() + " (known: " + region_class_names() + ", or their numbers)");
    region.class_id = *id;

    // Equal answers mean both fields are present or neither is, and both cases fail.
    if (v.contains("polygon") == v.contains("box")) at.fail("the region needs either \"polygon\" or \"box\"");
    region.polygon = v.contains("polygon") ? read_polygon(v["polygon"], at) : read_box(v["box"], at);
    // Without "number" the region keeps its position, index + 1, set above; any int given here
    // replaces it.
    if (v.contains("number")) region.number = at.whole(v["number"], "\"number\"");
    if (v.contains("order")) region.order_key = at.whole(v["order"], "\"order\"", -1000000000, 1000000000);
    if (v.contains("orientation")) region.orientation = at.whole(v["orientation"], "\"orientation\"", 0, 3);
    if (v.contains("subtype")) region.subtype = at.whole(v["subtype"], "\"subtype\"");
    if (v.contains("colour")) {
        if (!v["colour"].is_boolean()) at.fail("\"colour\" must be true or false");
        region.colour = v["colour"].get<bool>();
    }
    if (v.contains("fill")) region.fill = read_fill(v["fill"], at);

    // A "drawing" is allowed only on outline regions, and outline regions require one. Path data
    // is parsed now, so a syntax error is reported with the region's place; the text is kept as
    // well.
    const bool outlines = region.class_id == CID_OUTLINES;
    if (v.contains("drawing")) {
        if (!outlines) at.fail("only outline regions have a \"drawing\"");
        if (!v["drawing"].is_string()) at.fail("\"drawing\" must be SVG path data or \"trace\"");
        std::string drawing = v["drawing"].get<std::string>();
        if (drawing == "trace") {
            region.drawing.kind = RegionDrawing::Kind::Trace;
        } else {
            region.drawing.kind = RegionDrawing::Kind::Path;
            region.drawing.path_data = drawing;
            try {
                ParsedPath parsed = parse_svg_path(drawing);
                region.drawing.figures = std::move(parsed.figures);
                region.drawing.lost_figures = parsed.lost_figures;
            } catch (const PathSyntaxError& e) {
                at.fail(std::string("the drawing is not SVG path data: ") + e.what());
            }
        }
    } else if (outlines) {
        at.fail("an outline region needs a \"drawing\" (SVG path data or \"trace\")");
    }
    return region;
}

// The page is labelled by its position in the list before any check, so every error about it names
// "page N".
LayoutPage read_page(const json& v, size_t index, const std::string& path) {
    LayoutPage page;
    page.label = "page " + std::to_string(index + 1);
    Place at{path + ": " + page.label};
    if (!v.is_object()) at.fail("a page must be an object");
    at.only_fields(v, {"scan", "page", "resolution", "frame", "regions"});
    if (!v.contains("scan") || !v["scan"].is_string() || v["scan"].get<std::string>().empty())
        at.fail("the page needs \"scan\", the path of its scanned image");
    page.scan = v["scan"].get<std::string>();
    std::filesystem::path scan(page.scan);
    // A relative scan path is joined to the layout file's folder: "scans/a.png" in
    // "work/layout.json" becomes "work/scans/a.png".
    page.scan_path = scan.is_absolute() ? scan.string() : (std::filesystem::path(path).parent_path() / scan).string();
    // "page" is 1-based in the file and stored 0-based: 1 becomes 0.
    if (v.contains("page")) page.scan_page = at.whole(v["page"], "\"page\"", 1, INT_MAX) - 1;
    if (v.contains("resolution")) {
        const json& r = v["resolution"];
        // A single number sets both axes; a pair sets horizontal, then vertical. Any other shape
        // fails.
        auto dpi = [&](const json& n) {
            double d = at.number(n, "\"resolution\"");
            if (d < kMinBelievableDpi || d > kMaxBelievableDpi)
                at.fail("\"resolution\" must be from 10 to 20000 dots per inch");
            return d;
        };
        if (r.is_array() && r.size() == 2) {
            page.xres = dpi(r[0]);
            page.yres = dpi(r[1]);
        } else if (r.is_number()) {
            page.xres = page.yres = dpi(r);
        } else {
            at.fail("\"resolution\" must be dots per inch, or [horizontal, vertical]");
        }
    }
    if (v.contains("frame")) {
        const json& f = v["frame"];
        // A value that is not one of the two strings fails, including a non-string.
        if (f != "page" && f != "regions") at.fail("\"frame\" must be \"page\" or \"regions\"");
        page.whole_page_frame = f == "page";
    }
    // An empty list is accepted; only a missing or non-list value fails.
    if (!v.contains("regions") || !v["regions"].is_array()) at.fail("the page needs \"regions\", a list");
    const json& regions = v["regions"];
    for (size_t i = 0; i < regions.size(); ++i) page.regions.push_back(read_region(regions[i], i, at));
    return page;
}

}  // namespace

// Parses the whole text first, so a JSON syntax error is reported before any layout check runs.
Layout read_json_layout(const std::string& text, const std::string& path) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large for a double (out_of_range.406),
        // which the parser throws as another kind of exception.
        // e.what() reads "[json.exception.parse_error.101] parse error at line 3, column 5: ...".
        std::string what = e.what();
        // Drops the bracketed exception name so the message starts at the parser's own words.
        // Without "] " the whole text is kept.
        size_t at = what.find("] ");
        throw LayoutError(path + ": not valid JSON: " + (at == std::string::npos ? what : what.substr(at + 2)));
    }
    Place at{path};
    if (!doc.is_object()) at.fail("a layout must be a JSON object with \"pages\"");
    at.only_fields(doc, {"pages", "version"});
    // A missing "version" is accepted. Any value other than 1 fails, quoting the value as written.
    if (doc.contains("version") && doc["version"] != 1) at.fail("this is layout version " + doc["version"].dump() +
                                                                "; lucentra reads version 1");
    // An empty "pages" list fails just as a missing one does.
    if (!doc.contains("pages") || !doc["pages"].is_array() || doc["pages"].empty())
        at.fail("a layout needs \"pages\", a list of at least one page");
    Layout layout;
    layout.path = path;
    layout.format = "JSON layout";
    for (size_t i = 0; i < doc["pages"].size(); ++i) layout.pages.push_back(read_page(doc["pages"][i], i, path));
    return layout;
}

}  // namespace lucentra
