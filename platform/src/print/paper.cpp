/*
 * Resolves paper names, PWG media names, DMPAPER codes and sizes to entries of a small table of
 * named papers. Any size that matches no table entry becomes a "Custom" paper with a PWG custom
 * name. Every route through a size, whether parsed text or libpaper's point sizes, ends in
 * paper_by_size. system_paper asks libpaper for the PAPERSIZE variable, then the papersize file,
 * between paperinit and paperdone, and falls back to the locale's Letter or A4.
 */
#include "print/paper.h"

#include <paper.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "print/text.h"
#include "pw/spool.h"

namespace pw::print {
namespace {

// Portrait sizes in hundredths of a millimetre; locale_paper dereferences paper_by_code for Letter
// and A4, so both must stay in this table.
const Paper kPapers[] = {
    {"Letter", 21590, 27940, DMPAPER_LETTER, "na_letter_8.5x11in"},
    {"Legal", 21590, 35560, DMPAPER_LEGAL, "na_legal_8.5x14in"},
    {"A4", 21000, 29700, DMPAPER_A4, "iso_a4_210x297mm"},
    {"A3", 29700, 42000, DMPAPER_A3, "iso_a3_297x420mm"},
    {"A5", 14800, 21000, DMPAPER_A5, "iso_a5_148x210mm"},
    {"B5", 18200, 25700, DMPAPER_B5, "jis_b5_182x257mm"},
};

// Parses "WxHmm" or "WxHin" into hundredths of a millimetre.
std::optional<Paper> paper_from_dimensions(std::string_view text) {
    std::string s(text);
    double per_unit = 0;
    // The text reaches here lowercased by paper_by_name, so only lowercase unit suffixes are
    // tested.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "mm") == 0) {
        per_unit = 100.0;
    } else if (s.size() > 2 && s.compare(s.size() - 2, 2, "in") == 0) {
        // 2540 hundredths of a millimetre per inch: "8.5x11in" gives 21590 by 27940, which is
        // Letter.
        per_unit = 2540.0;
    } else {
        return std::nullopt;
    }
    s.resize(s.size() - 2);
    auto x = s.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_number(std::string_view(s).substr(0, x));
    auto h = parse_number(std::string_view(s).substr(x + 1));
    // The 1e6 cap (10 m) keeps the rounded values well inside int.
    if (!w || !h || *w <= 0 || *h <= 0 || *w * per_unit > 1e6 || *h * per_unit > 1e6) return std::nullopt;
    return paper_by_size(static_cast<int>(std::lround(*w * per_unit)),
                         static_cast<int>(std::lround(*h * per_unit)));
}

}  // namespace

std::optional<Paper> paper_by_name(std::string_view text) {
    std::string t = lower(trim(text));
    for (const Paper& p : kPapers) {
        if (t == lower(p.name) || t == p.pwg) return p;
    }
    if (auto p = paper_from_dimensions(t)) return p;
    // A PWG self-describing name of a size we have no name for: "custom_foo_100x150mm".
    auto last = t.rfind('_');
    // "custom_foo_100x150mm" is retried as "100x150mm", giving 10000 by 15000; a name without a
    // size after its last underscore yields nothing.
    if (last != std::string::npos) return paper_from_dimensions(std::string_view(t).substr(last + 1));
    return std::nullopt;
}

std::optional<Paper> paper_by_code(int dmpaper) {
    for (const Paper& p : kPapers) {
        if (p.dmpaper == dmpaper) return p;
    }
    return std::nullopt;
}

Paper paper_by_size(int width, int height) {
    for (const Paper& p : kPapers) {
        // 50 hundredths is half a millimetre, so a size within half a millimetre of a table paper
        // takes that paper's name and codes.
        if (std::abs(p.width - width) <= 50 && std::abs(p.height - height) <= 50) return p;
    }
    Paper custom{"Custom", width, height, 0, ""};
    char pwg[64];
    // 10000 by 15000 gives "custom_100.00x150.00mm_100.00x150.00mm".
    std::snprintf(pwg, sizeof pwg, "custom_%.2fx%.2fmm_%.2fx%.2fmm", width / 100.0, height / 100.0,
                  width / 100.0, height / 100.0);
    custom.pwg = pwg;
    return custom;
}

std::string locale_territory(std::string_view locale) {
    auto us = locale.find('_');
    if (us == std::string_view::npos) return {};
    std::string_view rest = locale.substr(us + 1);
    // "en_US.UTF-8" gives "US"; with no '.' or '@', npos keeps the rest of the name.
    auto end = rest.find_first_of(".@");
    return std::string(rest.substr(0, end));
}

Paper locale_paper() {
    const char* vars[] = {"LC_ALL", "LC_PAPER", "LANG"};
    std::string locale;
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // The countries whose paper is US Letter.
    static const char* kLetter[] = {"US", "CA", "MX", "PH", "CL", "CO", "VE", "CR",
                                    "GT", "PA", "SV", "DO", "NI", "PR", "BZ"};
    std::string territory = locale_territory(locale);
    for (const char* t : kLetter) {
        if (territory == t) return *paper_by_code(DMPAPER_LETTER);
    }
    return *paper_by_code(DMPAPER_A4);
}

namespace {

// A paper libpaper knows by name, at its size (libpaper's "b5" is ISO B5, not
// the JIS B5 of our own list, so the size decides).
std::optional<Paper> libpaper_paper(const char* name) {
    if (!name || !*name) return std::nullopt;
    const struct paper* p = paperinfo(name);
    if (!p) return std::nullopt;
    // PostScript points to hundredths of a millimetre: 595 pt gives 20990, within 50 of A4's
    // 21000.
    const int w = static_cast<int>(std::lround(paperpswidth(p) * 2540.0 / 72.0));
    const int h = static_cast<int>(std::lround(paperpsheight(p) * 2540.0 / 72.0));
    if (w <= 0 || h <= 0) return std::nullopt;
    return paper_by_size(w, h);
}

}  // namespace

Paper system_paper() {
    paperinit();
    std::optional<Paper> found;
    const char* variable = std::getenv("PAPERSIZE");
    if (variable && *variable) found = libpaper_paper(variable);
    if (!found) {
        // libpaper falls back to a built-in default when no file exists; the
        // locale is the better guess then, so the file is looked for here.
        const char* file = systempapersizefile();
        // The file is read only when it is readable, so that libpaper's built-in default never
        // stands in for the locale.
        if (file && access(file, R_OK) == 0) {
            char* name = systempapername();
            found = libpaper_paper(name);
            std::free(name);
        }
    }
    paperdone();
    return found ? *found : locale_paper();
}

int hmm_to_pixels(int hmm, int dpi) {
    // 21000 hundredths at 600 dpi gives 4960.6, rounded to 4961 pixels.
    return static_cast<int>(std::lround(static_cast<double>(hmm) * dpi / 2540.0));
}

}  // namespace pw::print
