/*
 * Checks a job's options against a printer and turns them into page settings or IPP job
 * attributes. The options in force are held process-wide under a lock. job_paper is the core that
 * the other functions share: it settles the paper and margins from the --media option or the
 * printers file's paper, then matches them against the printer's advertised media.
 * check_job_options reports the first problem as a sentence; with_job_options and
 * ipp_job_attributes assume that check has passed, and quietly skip paper they cannot resolve.
 */
#include "print/job_options.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "print/text.h"

namespace pw::print {
namespace {

std::mutex options_mutex;
PW_JOB_OPTIONS options_now;  // guarded by options_mutex

bool contains(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& s : list) text += (text.empty() ? "" : ", ") + s;
    return text;
}

// What a user calls a medium: "A4" rather than "iso_a4_210x297mm" when we know it.
std::string media_label(const IppSupport::Media& m) {
    return m.paper.name != "Custom" ? m.paper.name : m.name;
}

// The medium the job asks for: the --media option, else a paper the printers
// file set for this printer. Empty when neither chose one.
std::string chosen_media(const Printer& printer, const PW_JOB_OPTIONS& options) {
    if (!options.media.empty()) return options.media;
    // The PWG name is preferred, as find_media matches it exactly before falling back to size.
    if (printer.configured.paper) return printer.paper.pwg.empty() ? printer.paper.name : printer.paper.pwg;
    return {};
}

// The printer's medium for `paper`: the same PWG name, else the same size.
const IppSupport::Media* find_media(const Printer& printer, const Paper& paper) {
    for (const IppSupport::Media& m : printer.support.media)
        if (!paper.pwg.empty() && m.name == paper.pwg) return &m;
    // Second pass by size, with a tolerance of 50 on each side in Paper's units, so a paper known
    // under another name still matches. The first medium in the printer's order wins.
    for (const IppSupport::Media& m : printer.support.media)
        if (std::abs(m.paper.width - paper.width) <= 50 && std::abs(m.paper.height - paper.height) <= 50) return &m;
    return nullptr;
}

std::string quoted(const Printer& p) { return "printer '" + p.name + "'"; }

}  // namespace

PW_JOB_OPTIONS current_job_options() {
    std::lock_guard lock(options_mutex);
    return options_now;
}

void set_current_job_options(const PW_JOB_OPTIONS& options) {
    std::lock_guard lock(options_mutex);
    options_now = options;
}

bool job_paper(const Printer& printer, const PW_JOB_OPTIONS& options, Paper* paper, Margins* margins,
               std::string* why) {
    *paper = printer.paper;
    *margins = printer.margins;
    const std::string name = chosen_media(printer, options);
    // With no paper chosen, the printer's own paper and margins stand unchanged and are not
    // checked against its media.
    if (name.empty()) return true;
    std::optional<Paper> wanted = paper_by_name(name);
    if (!wanted) {
        *why = "there is no paper called '" + name + "'";
        return false;
    }
    *paper = *wanted;
    // Only IPP printers that advertise media are checked; a file printer or a silent IPP printer
    // takes any known paper.
    if (printer.kind == Kind::ipp && !printer.support.media.empty()) {
        const IppSupport::Media* m = find_media(printer, *wanted);
        if (!m) {
            std::vector<std::string> names;
            for (const IppSupport::Media& each : printer.support.media) {
                std::string label = media_label(each);
                if (!contains(names, label)) names.push_back(label);
            }
            *why = quoted(printer) + " has no " + (wanted->name != "Custom" ? wanted->name : name) +
                   " paper (it takes: " + joined(names) + ")";
            return false;
        }
        // The printer's own margins for that paper, unless the printers file set some.
        if (!printer.configured.margins) *margins = m->margins;
    }
    // Margins that would leave nothing of a smaller paper shrink to nothing.
    if (margins->left + margins->right >= paper->width || margins->top + margins->bottom >= paper->height)
        *margins = Margins{};
    return true;
}

std::string check_job_options(const Printer& printer, const PW_JOB_OPTIONS& options) {
    Paper paper;
    Margins margins;
    std::string why;
    if (!job_paper(printer, options, &paper, &margins, &why)) return why;
    // Checks run in a fixed order (paper, copies, sides, colour, orientation, attributes), and
    // only the first failure is reported.
    if (options.copies < 1) return "the number of copies must be at least 1";
    const bool ipp = printer.kind == Kind::ipp;

    if (!options.sides.empty() && options.sides != "one-sided") {
        // A printer that advertises no sides is treated as one-sided, which also fills the error
        // text.
        std::vector<std::string> sides = printer.support.sides;
        if (sides.empty()) sides = {"one-sided"};
        if (!ipp) return quoted(printer) + " writes a file and prints on one side only (sides: one-sided)";
        if (!contains(sides, options.sides))
            return quoted(printer) + " does not print " + options.sides + " (sides it takes: " + joined(sides) + ")";
    }
    if (!options.color_mode.empty()) {
        std::vector<std::string> modes = printer.support.color_modes;
        // File printers, and IPP printers that gave no colour modes, are checked against auto and
        // monochrome, plus color only when the printer prints colour.
        if (!ipp || modes.empty()) {
            modes = {"auto", "monochrome"};
            if (printer.colour) modes.push_back("color");
        }
        if (!contains(modes, options.color_mode)) {
            // Asking colour of a black-and-white printer gets its own, plainer message.
            if (options.color_mode == "color" && !printer.colour)
                return quoted(printer) + " prints black and white only (color modes it takes: " + joined(modes) + ")";
            return quoted(printer) + " does not take the color mode " + options.color_mode +
                   " (it takes: " + joined(modes) + ")";
        }
    }
    // Orientation 0 means none was asked. An IPP printer that lists no orientations accepts any
    // value; file printers are not checked.
    if (ipp && options.orientation != 0 && !printer.support.orientations.empty() &&
        std::find(printer.support.orientations.begin(), printer.support.orientations.end(), options.orientation) ==
            printer.support.orientations.end())
        return quoted(printer) + " does not take orientation-requested " + std::to_string(options.orientation);
    if (!ipp && !options.attributes.empty())
        return quoted(printer) + " writes a file; job attributes such as " + options.attributes.front().first +
               " are for IPP printers";
    return {};
}

JobSettings with_job_options(const Printer& printer, JobSettings settings, const PW_JOB_OPTIONS& options) {
    Paper paper;
    Margins margins;
    std::string why;
    // The paper is replaced only when one was chosen and resolves; otherwise the settings passed
    // in keep theirs, since failures are reported by check_job_options.
    if (!chosen_media(printer, options).empty() && job_paper(printer, options, &paper, &margins, &why)) {
        settings.paper = paper;
        settings.margins = margins;
    }
    // Only monochrome forces black and white; the other colour modes leave the settings' colour as
    // it was.
    if (options.color_mode == "monochrome") settings.colour = false;
    return settings;
}

std::vector<std::pair<std::string, std::string>> ipp_job_attributes(const Printer& printer,
                                                                    const PW_JOB_OPTIONS& options, bool monochrome) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!chosen_media(printer, options).empty()) {
        Paper paper;
        Margins margins;
        std::string why;
        if (job_paper(printer, options, &paper, &margins, &why)) {
            const IppSupport::Media* m = find_media(printer, paper);
            // The printer's own medium name is sent when one matches, else the paper's PWG name.
            out.emplace_back("media", m ? m->name : paper.pwg);
        }
    }
    if (options.copies > 1 && printer.support.copies_max >= options.copies)
        out.emplace_back("copies", std::to_string(options.copies));
    if (!options.sides.empty()) out.emplace_back("sides", options.sides);
    // Page ranges are sent only to printers that support them; pw_plan_job reports the same test
    // as printer_picks_pages.
    if (!options.page_ranges.empty() && printer.support.page_ranges)
        out.emplace_back("page-ranges", options.page_ranges);
    if (!options.color_mode.empty())
        out.emplace_back("print-color-mode", options.color_mode);
    else if (monochrome && printer.colour)
        out.emplace_back("print-color-mode", "monochrome");
    if (options.orientation != 0) out.emplace_back("orientation-requested", std::to_string(options.orientation));
    // The user's own attributes come last, after the ones built above, and are not checked for
    // duplicates.
    for (const auto& attribute : options.attributes) out.push_back(attribute);
    return out;
}

}  // namespace pw::print
