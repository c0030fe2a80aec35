/*
 * Reads a PAGE-XML document into a one-page Layout, calling libxml2 through function pointers
 * bound on first use. read_page_xml parses with network access off and refuses files that declare
 * entities or whose root is not PcGts in the PAGE namespace. It also requires exactly one Page.
 * From that Page it takes the scan path (relative to the layout file), the stated image size and
 * resolution, and the reading order, which reading_order flattens into a list of region ids. Each
 * child element named ...Region becomes a LayoutRegion with a class by element type, a polygon
 * from read_coords, an optional quarter-turn orientation and an order key.
 */
#include "layout/page_xml.h"

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

#include "job/shared_library.h"

namespace lucentra {
namespace {

// The largest imageWidth / imageHeight believed.
constexpr double kMaxPageXmlSide = 1000000;

constexpr const char* kPageNamespacePrefix = "http://schema.primaresearch.org/PAGE/gts/pagecontent/";

// libxml2, opened by the first PAGE-XML file rather than linked: a program that
// links it maps it and ICU at every start, and most jobs read no PAGE-XML
// (job/shared_library.h). PW_XML_LIBRARY is its SONAME, read from the library
// the build found.
struct Xml {
    decltype(&::xmlReadMemory) read_memory = nullptr;
    decltype(&::xmlFreeDoc) free_doc = nullptr;
    decltype(&::xmlGetProp) get_prop = nullptr;
    decltype(&::xmlFree) free = nullptr;
    decltype(&::xmlGetLastError) last_error = nullptr;
    decltype(&::xmlHashSize) hash_size = nullptr;
    decltype(&::xmlDocGetRootElement) root_element = nullptr;
    decltype(&::xmlGetLineNo) line_number = nullptr;
};

// Ties each field to the library symbol of the same name. The second argument is the message given
// when the library cannot be loaded.
std::optional<Xml> load_xml(std::string* why) {
    return load_calls<Xml>(
        PW_XML_LIBRARY, std::string("reading PAGE-XML needs libxml2's library ") + PW_XML_LIBRARY,
        [](Xml& api, auto& find) {
            find(api.read_memory, "xmlReadMemory");
            find(api.free_doc, "xmlFreeDoc");
            find(api.get_prop, "xmlGetProp");
            find(api.free, "xmlFree");
            find(api.last_error, "xmlGetLastError");
            find(api.hash_size, "xmlHashSize");
            find(api.root_element, "xmlDocGetRootElement");
            find(api.line_number, "xmlGetLineNo");
        },
        why);
}

// The library's calls (xmlFree is a variable holding the function), loaded on
// the first call; null when it cannot be loaded, with the reason in *why.
const Xml* xml_api(std::string* why) {
    // Function-local statics are initialised once, even across threads. The library is therefore
    // loaded at most once, a failure is not retried, and every later caller gets the same reason.
    static std::string problem;
    static const std::optional<Xml> api = load_xml(&problem);
    if (!api && why) *why = problem;
    return api ? &*api : nullptr;
}

// Only once read_page_xml has seen the library load.
const Xml& xml() { return *xml_api(nullptr); }

// Deleter so the parsed document is freed on every exit from read_page_xml, including each throw.
struct DocFree {
    void operator()(xmlDoc* d) const { xml().free_doc(d); }
};

std::string name_of(const xmlNode* n) { return n && n->name ? (const char*)n->name : ""; }

bool is_element(const xmlNode* n, const char* name = nullptr) {
    return n && n->type == XML_ELEMENT_NODE && (!name || name_of(n) == name);
}

// Returns direct element children only, in document order. Text, comments and deeper descendants
// are skipped.
std::vector<const xmlNode*> children(const xmlNode* parent, const char* name = nullptr) {
    std::vector<const xmlNode*> out;
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (is_element(c, name)) out.push_back(c);
    return out;
}

// Copies the value out and frees libxml's buffer at once, so no caller has to release it.
std::optional<std::string> attribute(const xmlNode* n, const char* name) {
    xmlChar* value = xml().get_prop(n, (const xmlChar*)name);
    if (!value) return std::nullopt;
    std::string text = (const char*)value;
    (*xml().free)(value);
    return text;
}

// A number written in an attribute; nothing when it is absent, an error when it
// is not a number.
std::optional<double> number_attribute(const xmlNode* n, const char* name, const std::string& where) {
    auto text = attribute(n, name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    // strtod skips leading blanks, and trailing spaces are allowed below. So " 12 " reads as 12,
    // while "12px", "" and "inf" are refused.
    double v = std::strtod(text->c_str(), &end);
    while (end && *end == ' ') ++end;
    if (text->empty() || !end || *end != '\0' || !std::isfinite(v))
        throw LayoutError(where + ": " + name + "=\"" + *text + "\" is not a number");
    return v;
}

enum class Kind { LineArt, Photo, Palette, Refused, Unknown };

// Maps element names to how regions are printed. A name not in the table is Unknown and makes
// read_page_xml refuse the file.
Kind kind_of(const std::string& element) {
    static const std::map<std::string, Kind> kinds = {
        {"TextRegion", Kind::LineArt},      {"TableRegion", Kind::LineArt},   {"MathsRegion", Kind::LineArt},
        {"SeparatorRegion", Kind::LineArt}, {"LineDrawingRegion", Kind::LineArt},
        {"ChemRegion", Kind::LineArt},      {"MusicRegion", Kind::LineArt},   {"ImageRegion", Kind::Photo},
        {"AdvertRegion", Kind::Photo},      {"UnknownRegion", Kind::Photo},   {"CustomRegion", Kind::Photo},
        {"GraphicRegion", Kind::Palette},   {"ChartRegion", Kind::Palette},   {"MapRegion", Kind::Palette},
        {"NoiseRegion", Kind::Refused},
    };
    auto it = kinds.find(element);
    return it == kinds.end() ? Kind::Unknown : it->second;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::vector<EPOINT> read_coords(const xmlNode* region, const std::string& where) {
    // Only the first Coords child is read.
    std::vector<const xmlNode*> coords = children(region, "Coords");
    if (coords.empty()) throw LayoutError(where + ": the region has no Coords");
    std::vector<EPOINT> points;
    if (auto text = attribute(coords[0], "points")) {
        // "x1,y1 x2,y2 ..."
        const char* p = text->c_str();
        // Each pair is x, a comma directly after x, then y followed by a blank or the end. "10,20
        // 30,40" gives two points; "10 ,20" is refused.
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
            if (!*p) break;
            char* end = nullptr;
            double x = std::strtod(p, &end);
            if (end == p || *end != ',')
                throw LayoutError(where + ": Coords points=\"" + *text + "\" is not a list of x,y pairs");
            p = end + 1;
            double y = std::strtod(p, &end);
            // The negated range tests also refuse "nan" and "inf", which strtod accepts.
            if (end == p || !(std::fabs(x) <= kMaxPageXmlSide) || !(std::fabs(y) <= kMaxPageXmlSide) ||
                (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r'))
                throw LayoutError(where + ": Coords points=\"" + *text + "\" is not a list of x,y pairs");
            points.emplace_back((float)x, (float)y);
            p = end;
        }
    } else {
        // Files of the 2010 schemas list Point elements.
        for (const xmlNode* point : children(coords[0], "Point")) {
            auto x = number_attribute(point, "x", where), y = number_attribute(point, "y", where);
            if (!x || !y) throw LayoutError(where + ": a Point needs x and y");
            if (!(std::fabs(*x) <= kMaxPageXmlSide) || !(std::fabs(*y) <= kMaxPageXmlSide))
                throw LayoutError(where + ": a Point lies out of range (a scan has at most 1000000 pixels a side)");
            points.emplace_back((float)*x, (float)*y);
        }
    }
    // Checked after both forms, so an empty points attribute or a Coords with no Point ends here.
    if (points.size() < 3)
        throw LayoutError(where + ": the polygon has " + std::to_string(points.size()) + " point" +
                          (points.size() == 1 ? "" : "s") + "; a region needs at least three");
    return points;
}

// Region ids in reading order: ordered groups by index, unordered ones as written.
void reading_order(const xmlNode* group, bool ordered, std::vector<std::string>* ids) {
    // Each child keeps its written position as key. In ordered groups the index attribute replaces
    // it, and a child without one gets LONG_MAX so it sorts after every indexed one. stable_sort
    // keeps children with equal keys as written.
    std::vector<std::pair<long, const xmlNode*>> members;
    long position = 0;
    for (const xmlNode* c : children(group)) {
        long key = position++;
        if (ordered) {
            auto index = attribute(c, "index");
            key = index ? std::strtol(index->c_str(), nullptr, 10) : LONG_MAX;
        }
        members.emplace_back(key, c);
    }
    if (ordered)
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A member's own regionRef comes before the ids of the members it holds, and nested groups are
    // flattened recursively. A group referring to region T with members A and B yields T, A, B.
    for (const auto& [key, member] : members) {
        std::string name = name_of(member);
        // A group may stand for a region of its own (a table, say) before its members.
        if (auto ref = attribute(member, "regionRef")) ids->push_back(*ref);
        if (name == "OrderedGroup" || name == "OrderedGroupIndexed") reading_order(member, true, ids);
        if (name == "UnorderedGroup" || name == "UnorderedGroupIndexed") reading_order(member, false, ids);
    }
}

}  // namespace

Layout read_page_xml(const std::string& text, const std::string& path) {
    // xmlReadMemory takes the length as an int, so longer texts cannot be passed.
    if (text.size() > (size_t)INT_MAX) throw LayoutError(path + ": the file is too large");
    // The library is first loaded here. If it cannot be, the file is refused with the reason.
    if (std::string why; !xml_api(&why)) throw LayoutError(path + ": " + why);
    // No network, no external entities, no entity substitution: a layout file
    // must not reach out of itself.
    std::unique_ptr<xmlDoc, DocFree> doc(xml().read_memory(text.data(), (int)text.size(), path.c_str(), nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        // With error printing off, the reason comes from the library's last error. Trailing
        // newlines and spaces are trimmed so the message stays one line.
        const xmlError* e = xml().last_error();
        std::string why = e && e->message ? e->message : "unreadable";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw LayoutError(path + ": not well-formed XML" + (e ? " (line " + std::to_string(e->line) + ")" : "") +
                          ": " + why);
    }
    // Entities are never expanded; a file declaring some is refused rather than
    // read half-expanded (an attribute read would expand them, a few kilobytes
    // of nested declarations into gigabytes).
    if (const xmlDtd* dtd = doc->intSubset) {
        auto declares = [](void* table) { return table && xml().hash_size((xmlHashTablePtr)table) > 0; };
        if (declares(dtd->entities) || declares(dtd->pentities))
            throw LayoutError(path + ": the file declares entities (<!ENTITY>), which layout files may not use");
    }
    const xmlNode* root = xml().root_element(doc.get());
    const std::string ns = root && root->ns && root->ns->href ? (const char*)root->ns->href : "";
    // rfind at position 0 tests that the namespace starts with the PAGE prefix, so any schema
    // version under it is accepted.
    if (!is_element(root, "PcGts") || ns.rfind(kPageNamespacePrefix, 0) != 0)
        throw LayoutError(path + ": not a PAGE-XML file (the root element is " + name_of(root) +
                          (ns.empty() ? "" : " in " + ns) + ", not PcGts in " + kPageNamespacePrefix + "...)");
    std::vector<const xmlNode*> pages = children(root, "Page");
    // A file with no Page or with several is refused, so the Layout always has exactly one page.
    if (pages.size() != 1) throw LayoutError(path + ": a PAGE-XML file describes one Page, this one " +
                                             std::to_string(pages.size()));
    const xmlNode* page_node = pages[0];

    Layout layout;
    layout.path = path;
    layout.format = "PAGE-XML";
    LayoutPage page;
    page.label = "Page";
    const std::string where = path + ": Page";
    auto file = attribute(page_node, "imageFilename");
    if (!file || file->empty()) throw LayoutError(where + " has no imageFilename");
    page.scan = *file;
    std::filesystem::path scan(*file);
    // A relative imageFilename is resolved from the layout file's directory: layout book/p1.xml
    // with imageFilename scans/p1.png gives book/scans/p1.png.
    page.scan_path = scan.is_absolute() ? scan.string() : (std::filesystem::path(path).parent_path() / scan).string();
    // Sizes are whole pixels a scan can have; anything else cannot be a scan's.
    for (auto [name, target] : {std::pair{"imageWidth", &page.expected_width}, {"imageHeight", &page.expected_height}}) {
        auto v = number_attribute(page_node, name, where);
        if (!v) continue;
        // The negated test also refuses NaN. Accepted values are truncated, so 2480.9 becomes
        // 2480.
        if (!(*v >= 0 && *v <= kMaxPageXmlSide))
            throw LayoutError(where + ": " + name + "=\"" + *attribute(page_node, name) + "\" is out of range (0 to " +
                              std::to_string((long)kMaxPageXmlSide) + ")");
        *target = (int)*v;
    }
    auto xres = number_attribute(page_node, "imageXResolution", where);
    auto yres = number_attribute(page_node, "imageYResolution", where);
    std::string unit = attribute(page_node, "imageResolutionUnit").value_or("PPI");
    // The stated resolution is used only when both values are positive and the unit is not
    // "other"; otherwise the scan's own stands. A missing unit counts as PPI, and PPCM is turned
    // into dots per inch: 118 per cm gives 299.72.
    if (xres && yres && *xres > 0 && *yres > 0 && unit != "other") {
        double per_inch = unit == "PPCM" ? 2.54 : 1.0;
        for (auto [name, v] : {std::pair{"imageXResolution", *xres}, {"imageYResolution", *yres}})
            if (!(v * per_inch >= kMinBelievableDpi && v * per_inch <= kMaxBelievableDpi))
                throw LayoutError(where + ": " + name + "=\"" + *attribute(page_node, name) +
                                  "\" is out of range (10 to 20000 dots per inch)");
        page.xres = *xres * per_inch;
        page.yres = *yres * per_inch;
    }

    std::vector<std::string> order;
    // Each top-level group under ReadingOrder is read as ordered only when named OrderedGroup; any
    // other name is read as unordered.
    for (const xmlNode* ro : children(page_node, "ReadingOrder"))
        for (const xmlNode* group : children(ro)) {
            std::string name = name_of(group);
            reading_order(group, name == "OrderedGroup", &order);
        }
    std::map<std::string, int> key_of;
    // emplace keeps an id's first position. The size is taken before the insert, so a repeated id
    // uses no number: order a, b, a, c gives a=1, b=2, c=3.
    for (const std::string& id : order) key_of.emplace(id, (int)key_of.size() + 1);

    int unordered = 0;
    for (const xmlNode* node : children(page_node)) {
        const std::string element = name_of(node);
        // Only direct children of Page whose name ends in Region become regions; other children
        // are skipped.
        if (!ends_with(element, "Region")) continue;
        LayoutRegion region;
        region.id = attribute(node, "id").value_or("");
        // number is the region's 1-based place among the regions read so far. It also names
        // regions that have no id.
        region.number = (int)page.regions.size() + 1;
        region.label = "region " + (region.id.empty() ? "#" + std::to_string(region.number) : region.id) + " (" +
                       element + ", line " + std::to_string(xml().line_number(node)) + ")";
        const std::string at = path + ": " + region.label;
        switch (kind_of(element)) {
        case Kind::LineArt: region.class_id = CID_LINE_ART; break;
        case Kind::Photo:
            // Gray is a placeholder. The pixel pass in load_layout.cpp re-classes regions marked
            // photo_by_content.
            region.class_id = CID_GRAY_PHOTO;
            region.photo_by_content = true;
            break;
        case Kind::Palette: region.class_id = CID_PALETTE_IMAGE; break;
        case Kind::Refused: region.class_id = CID_REFUSED_3010; break;
        case Kind::Unknown: throw LayoutError(at + ": unknown region type " + element);
        }
        region.polygon = read_coords(node, at);
        if (auto degrees = number_attribute(node, "orientation", at))
            region.orientation = (((int)std::lround(std::fmod(*degrees, 360.0) / 90.0)) % 4 + 4) % 4;
        auto key = key_of.find(region.id);
        // Regions named in the reading order keep their place; the rest follow in document order
        // after them. With three ids ordered, the first unlisted region gets 4 and the next 5.
        region.order_key = key != key_of.end() ? key->second : (int)order.size() + 1 + unordered++;
        page.regions.push_back(std::move(region));
    }
    layout.pages.push_back(std::move(page));
    return layout;
}

}  // namespace lucentra
