/*
 * Builds the list of printers a program offers: three built-in file printers, then sections of an
 * INI-like printers file, with the process's own text appended, that edit those or add new ones.
 * parse_printers_file reads line by line: '#' starts a comment, [NAME] opens a section, KEY =
 * VALUE sets a field of the current printer, and bad lines become warnings tagged with the file
 * and line, never errors. After reading, check_printer repairs or rejects each printer; a rejected
 * built-in comes back in its built-in form. load_printers_config reads the file, adds the process
 * text, parses, and prints each distinct warning to stderr once per process.
 */
#include "print/printers_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "files/small_file.h"
#include "print/text.h"

namespace pw::print {
namespace {

Printer file_printer(std::string name, Kind kind, std::vector<Resolution> res, Resolution def,
                     bool colour, Margins margins, const Paper& paper) {
    Printer p;
    p.name = std::move(name);
    p.kind = kind;
    // Sections of the printers file overwrite this origin after creating or finding the printer.
    p.origin = "built-in";
    p.resolutions = std::move(res);
    p.resolution = def;
    p.paper = paper;
    p.margins = margins;
    p.colour = colour;
    return p;
}

// "600", "204x196"
std::optional<Resolution> parse_resolution(std::string_view text) {
    // "204x196 DPI" gives 204 by 196 and "600" gives 600 by 600; each side must be a whole number
    // from 10 to 9600, so "600.5" is refused.
    std::string t = lower(trim(text));
    // size > 3, so "dpi" on its own is left to fail as a number.
    if (t.size() > 3 && t.compare(t.size() - 3, 3, "dpi") == 0) t.resize(t.size() - 3);
    auto x = t.find('x');
    auto a = parse_number(std::string_view(t).substr(0, x));
    auto b = x == std::string::npos ? a : parse_number(std::string_view(t).substr(x + 1));
    if (!a || !b || *a < 10 || *b < 10 || *a > 9600 || *b > 9600 || *a != std::floor(*a) || *b != std::floor(*b))
        return std::nullopt;
    return Resolution{static_cast<int>(*a), static_cast<int>(*b)};
}

// One length: "6.35mm", "0.25in", "0" (a bare number is millimetres).
std::optional<int> parse_length(std::string_view text) {
    std::string t = lower(trim(text));
    // Units are hundredths of a millimetre: 100 a millimetre, 2540 an inch, so "0.25in" is 635 and
    // "6.35mm" is 635 too.
    double unit = 100.0;
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "mm") == 0) {
        t.resize(t.size() - 2);
    } else if (t.size() > 2 && t.compare(t.size() - 2, 2, "in") == 0) {
        t.resize(t.size() - 2);
        unit = 2540.0;
    }
    auto v = parse_number(t);
    // Lengths above 100000 (one metre) and negative ones are refused.
    if (!v || *v < 0 || *v * unit > 100000) return std::nullopt;
    return static_cast<int>(std::lround(*v * unit));
}

// "6.35mm" for all four sides, or "left, top, right, bottom".
std::optional<Margins> parse_margins(std::string_view text) {
    auto parts = split(text, ',');
    if (parts.size() == 1) {
        auto m = parse_length(parts[0]);
        if (!m) return std::nullopt;
        return Margins{*m, *m, *m, *m};
    }
    // Only one or four parts are accepted; two or three are refused rather than guessed.
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        auto m = parse_length(parts[i]);
        if (!m) return std::nullopt;
        v[i] = *m;
    }
    return Margins{v[0], v[1], v[2], v[3]};
}

std::optional<Kind> parse_kind(std::string_view text) {
    std::string t = lower(trim(text));
    if (t == "pdf") return Kind::pdf;
    if (t == "png") return Kind::png;
    if (t == "fax") return Kind::fax;
    if (t == "pwg") return Kind::pwg;
    if (t == "ipp") return Kind::ipp;
    return std::nullopt;
}

// Printer names compare case-insensitively, so "pdf" finds the built-in "PDF".
bool same_name(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// The section's printer must still make sense once every key is read.
std::string check_printer(Printer& p) {
    // IPP printers skip the resolution, margin and colour checks, since the printer is asked for
    // those later; only the URI is required.
    if (p.kind == Kind::ipp) {
        if (p.uri.empty()) return "an ipp printer needs a uri";
        return {};
    }
    if (p.resolutions.empty()) return "no resolutions";
    bool listed = false;
    for (const Resolution& r : p.resolutions) listed = listed || r == p.resolution;
    // A default resolution not in the list falls back to the last listed: resolutions = 150, 300
    // with the default 600 gives 300.
    if (!listed) p.resolution = p.resolutions.back();
    // The margins must leave some paper: on A4 (21000 wide), left and right adding up to 21000 or
    // more are refused.
    if (p.margins.left + p.margins.right >= p.paper.width || p.margins.top + p.margins.bottom >= p.paper.height)
        return "the margins leave nothing of the paper";
    // A fax that was set to colour is quietly made black and white rather than refused.
    if (p.kind == Kind::fax && p.colour) p.colour = false;  // a fax prints black on white only
    return {};
}

}  // namespace

std::vector<Printer> builtin_printers() {
    // 635 hundredths of a millimetre is a quarter inch.
    const Margins quarter_inch{635, 635, 635, 635};
    // Asked once for the three: each asking reads the system's paper file
    // again, and a job looks the printers up several times.
    const Paper paper = system_paper();
    std::vector<Printer> list;
    list.push_back(file_printer("PDF", Kind::pdf, {{300, 300}, {600, 600}, {1200, 1200}}, {600, 600}, true,
                                quarter_inch, paper));
    list.push_back(file_printer("PNG", Kind::png, {{150, 150}, {300, 300}, {600, 600}}, {300, 300}, true,
                                quarter_inch, paper));
    // A fax page is the whole sheet: fax machines print what they receive edge to edge.
    list.push_back(file_printer("Fax", Kind::fax, {{204, 196}, {204, 98}}, {204, 196}, false, Margins{}, paper));
    return list;
}

PrintersConfig parse_printers_file(std::string_view text, std::string_view file_name) {
    PrintersConfig config;
    // The built-ins come first, so a file section with the same name edits them in place.
    config.printers = builtin_printers();
    config.default_name = "PDF";

    Printer* current = nullptr;
    // Names are kept lowercased, so "[pdf]" after "[PDF]" counts as a repeat.
    std::set<std::string> seen;  // sections already met in this file
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    auto warn = [&](const std::string& what) {
        config.warnings.push_back(std::string(file_name) + ":" + std::to_string(number) + ": " + what);
    };
    // While set, keys are ignored until the next valid section header.
    bool skipping = false;  // inside a repeated section
    while (std::getline(in, line)) {
        ++number;
        auto hash = line.find('#');
        // A '#' anywhere on the line starts the comment, inside a value too.
        if (hash != std::string::npos) line.resize(hash);
        std::string t = trim(line);
        if (t.empty()) continue;
        if (t.front() == '[') {
            // "[]" (size 2) and a line starting with '[' but not ending with ']' are refused.
            if (t.back() != ']' || t.size() < 3) {
                warn("a section is written [NAME]");
                current = nullptr;
                skipping = true;
                continue;
            }
            std::string name = trim(std::string_view(t).substr(1, t.size() - 2));
            if (name.empty()) {
                // "[ ]": a printer without a name could never be chosen.
                warn("a section is written [NAME]");
                current = nullptr;
                skipping = true;
                continue;
            }
            if (!seen.insert(lower(name)).second) {
                warn("printer '" + name + "' is already defined above; this section is skipped");
                current = nullptr;
                skipping = true;
                continue;
            }
            skipping = false;
            current = nullptr;
            // Names are unique in the list, so at most one printer matches.
            for (Printer& p : config.printers) {
                if (same_name(p.name, name)) current = &p;
            }
            if (!current) {
                // A new section starts as a PDF printer at 600 dpi with quarter-inch margins on
                // the system paper, until its keys change that.
                config.printers.push_back(file_printer(name, Kind::pdf, {{600, 600}}, {600, 600}, true,
                                                       Margins{635, 635, 635, 635}, system_paper()));
                current = &config.printers.back();
            }
            current->origin = "printers file";
            continue;
        }
        auto eq = t.find('=');
        if (eq == std::string::npos) {
            // This warning comes even inside a skipped section, since the skip is checked only
            // after a line has a '='.
            warn("expected KEY = VALUE");
            continue;
        }
        std::string key = lower(trim(std::string_view(t).substr(0, eq)));
        std::string value = trim(std::string_view(t).substr(eq + 1));
        if (skipping) continue;
        // Before the first section, only default is allowed.
        if (!current) {
            if (key == "default") {
                // An empty name would leave every job without a printer.
                if (value.empty()) warn("default names a printer: default = NAME");
                else config.default_name = value;
            } else {
                warn("'" + key + "' outside a printer section");
            }
            continue;
        }
        if (key == "kind") {
            auto k = parse_kind(value);
            if (k) current->kind = *k; else warn("kind is pdf, png, fax, pwg or ipp");
        } else if (key == "resolutions") {
            std::vector<Resolution> list;
            bool ok = true;
            for (const std::string& part : split(value, ',')) {
                auto r = parse_resolution(part);
                if (!r) { ok = false; break; }
                list.push_back(*r);
            }
            // One bad entry rejects the whole list, and the earlier list is kept.
            if (ok && !list.empty()) current->resolutions = list, current->configured.resolutions = true; else warn("resolutions are like 300, 600, 204x196");
        } else if (key == "resolution") {
            auto r = parse_resolution(value);
            if (r) current->resolution = *r, current->configured.resolution = true; else warn("a resolution is like 600 or 204x196");
        } else if (key == "paper") {
            auto p = paper_by_name(value);
            if (p) current->paper = *p, current->configured.paper = true; else warn("unknown paper '" + value + "'");
        } else if (key == "margins") {
            auto m = parse_margins(value);
            if (m) current->margins = *m, current->configured.margins = true; else warn("margins are like 6.35mm or 0.25in, 0.25in, 0.25in, 0.5in");
        } else if (key == "colour" || key == "color") {
            auto b = parse_bool(value);
            if (b) current->colour = *b, current->configured.colour = true; else warn("colour is yes or no");
        } else if (key == "output") {
            // output and uri are taken as given, an empty value included.
            current->output = value;
        } else if (key == "uri") {
            current->uri = value;
        } else {
            warn("unknown key '" + key + "'");
        }
    }

    // Drop printers that cannot work; keep the built-ins usable whatever the file says.
    std::vector<Printer> kept;
    // Fresh built-ins, untouched by the file, to stand in for rejected ones.
    const std::vector<Printer> builtins = builtin_printers();
    for (Printer& p : config.printers) {
        std::string why = check_printer(p);
        if (why.empty()) {
            kept.push_back(std::move(p));
            continue;
        }
        number = 0;
        config.warnings.push_back(std::string(file_name) + ": printer '" + p.name + "': " + why);
        // A rejected new printer is dropped; a rejected built-in comes back as built in, so PDF,
        // PNG and Fax always stay listed.
        for (const Printer& b : builtins) {
            if (same_name(b.name, p.name)) kept.push_back(b);
        }
    }
    config.printers = std::move(kept);
    return config;
}

std::string printers_file_path() {
    // The file is printers under XDG_CONFIG_HOME, else under HOME/.config, else ./.config.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/pagewright/printers";
}

namespace {
std::mutex process_mutex;
std::string process_text;  // guarded by process_mutex
}  // namespace

void set_process_printers(std::string text) {
    std::lock_guard lock(process_mutex);
    process_text = std::move(text);
}

PrintersConfig load_printers_config() {
    std::string path = printers_file_path();
    std::string text, why;
    pw::files::SmallFile got = pw::files::read_small_file(path, &text, &why);
    // A missing or refused file parses as empty text, leaving the built-ins and any process text.
    if (got != pw::files::SmallFile::read) text.clear();
    {
        // The process's own printers come last, so that they win over the file's.
        std::lock_guard lock(process_mutex);
        // The newlines keep a missing final newline from joining two lines.
        if (!process_text.empty()) text += "\n" + process_text + "\n";
    }
    PrintersConfig config = parse_printers_file(text, path);
    // Only a refused file is reported; a missing file is not a problem.
    if (got == pw::files::SmallFile::refused)
        config.warnings.push_back(path + " " + why + "; only the built-in printers are offered");
    // Tell the user about a problem once, not at every lookup.
    static std::mutex mutex;
    // Lives for the whole process; warnings carry line numbers, so the same problem on another
    // line is told again.
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    for (const std::string& w : config.warnings) {
        // Under the name of the program that reads the file (lucentra, updater...).
        if (told.insert(w).second) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, w.c_str());
    }
    return config;
}

}  // namespace pw::print
