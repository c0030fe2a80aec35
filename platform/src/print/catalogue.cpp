/*
 * Finds and lists printers, and holds the process-wide choices a host sets: the default printer,
 * the output file and the stem of output names. Each lookup reads the printers file again. It then
 * falls back to IPP URIs and CUPS queues through ipp_client.h. The pw_ functions at the end are
 * the C-facing layer: they turn null strings into "" and lookup failures into reason strings or
 * the print error, and they copy a Printer into the plan and info structs the host reads.
 */
#include "print/catalogue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "print/ipp_client.h"
#include "print/job_options.h"
#include "print/last_error.h"
#include "print/printers_file.h"
#include "print/text.h"
#include "pw/spool.h"

namespace pw::print {
namespace {

// One lock for the three strings below; the getters return copies, so a caller never holds a
// reference across a change.
std::mutex state_mutex;
std::string default_override;  // guarded by state_mutex
std::string output_path;       // guarded by state_mutex
std::string output_name_stem;  // guarded by state_mutex

}  // namespace

std::optional<Printer> find_printer(const std::string& name, std::string* why) {
    // Names match case-insensitively after trimming, so " pdf " finds a configured "PDF".
    std::string key = lower(trim(name));
    if (key.empty()) {
        *why = "no printer name was given";
        return std::nullopt;
    }
    PrintersConfig config = load_printers_config();
    for (Printer& p : config.printers) {
        if (lower(p.name) != key) continue;
        // A configured IPP printer is only returned once it has answered; a silent one yields its
        // query's reason instead.
        if (p.kind == Kind::ipp && !query_ipp_printer(p)) {
            *why = p.problem;
            return std::nullopt;
        }
        return p;
    }
    // Only after no configured name matched: a configured printer whose name happens to be a URI
    // wins over asking that URI directly.
    if (is_ipp_uri(trim(name))) {
        Printer p;
        p.name = trim(name);
        p.uri = p.name;
        p.origin = "uri";
        if (!query_ipp_printer(p)) {
            *why = p.problem;
            return std::nullopt;
        }
        return p;
    }
    Printer queue;
    if (find_cups_queue(trim(name), &queue)) {
        // find_cups_queue also answers true when the CUPS module cannot be loaded, with the reason
        // in problem, so a found queue still has to be checked here.
        if (!queue.problem.empty()) {
            *why = queue.problem;
            return std::nullopt;
        }
        return queue;
    }
    *why = "there is no printer '" + trim(name) + "'";
    return std::nullopt;
}

std::vector<Printer> all_printers(bool ask_ipp) {
    std::vector<Printer> list = load_printers_config().printers;
    std::string cups_default;
    // Configured printers come first, and a CUPS queue with the same name (case-insensitively) is
    // dropped, so a configured entry hides that queue.
    for (Printer& q : cups_queues(&cups_default)) {
        bool shadowed = false;
        for (const Printer& p : list) shadowed = shadowed || lower(p.name) == lower(q.name);
        // The CUPS default is matched exactly, not case-insensitively as the shadowing test is.
        q.cups_default = q.name == cups_default;
        if (!shadowed) list.push_back(std::move(q));
    }
    // Without ask_ipp, IPP printers keep only their configured settings; no network call is made.
    if (ask_ipp) {
        for (Printer& p : list) {
            if (p.kind == Kind::ipp) query_ipp_printer(p);
        }
    }
    return list;
}

std::string default_printer_name() {
    {
        std::lock_guard lock(state_mutex);
        if (!default_override.empty()) return default_override;
    }
    return load_printers_config().default_name;
}

bool is_default_printer(const std::string& name) { return lower(name) == lower(default_printer_name()); }

void set_default_printer_override(const std::string& name) {
    std::lock_guard lock(state_mutex);
    default_override = name;
}

std::string output_override() {
    std::lock_guard lock(state_mutex);
    return output_path;
}

void set_output_override(const std::string& path) {
    std::lock_guard lock(state_mutex);
    output_path = path;
}

std::string output_stem() {
    std::lock_guard lock(state_mutex);
    return output_name_stem;
}

void set_output_stem(const std::string& stem) {
    std::lock_guard lock(state_mutex);
    output_name_stem = stem;
}

}  // namespace pw::print

using namespace pw::print;

void pw_set_print_output_stem(const char* stem) { set_output_stem(stem ? stem : ""); }

void pw_set_job_options(const PW_JOB_OPTIONS& options) { set_current_job_options(options); }

// Returns "" when the job can go ahead, else the reason. The plan is filled as soon as the printer
// is found, even when an option check below then rejects the job.
std::string pw_plan_job(const char* name, const PW_JOB_OPTIONS& options, PW_JOB_PLAN* plan) {
    std::string why;
    std::optional<Printer> printer = find_printer(name ? name : "", &why);
    if (!printer) return why;
    if (plan) {
        plan->printer = printer->name;
        plan->kind = kind_name(printer->kind);
        // The printer makes the copies itself only when it can make that many: copies 3 with
        // copies_max 1 gives false. ipp_job_attributes sends "copies" under the same test.
        plan->printer_makes_copies = printer->kind == Kind::ipp && printer->support.copies_max >= options.copies;
        plan->printer_picks_pages = printer->kind == Kind::ipp && printer->support.page_ranges;
    }
    if (printer->kind == Kind::ipp && !output_override().empty())
        return "printer '" + printer->name + "' prints the job itself; an output file is for the file printers "
               "(PDF, PNG, Fax)";
    if (printer->kind == Kind::png && output_override() == "-")
        return "printer '" + printer->name + "' writes one PNG file a page, which cannot go to standard output";
    return check_job_options(*printer, options);
}

void pw_set_print_output(const char* path) { set_output_override(path ? path : ""); }

void pw_set_process_printers(const char* text) { set_process_printers(text ? text : ""); }

BOOL pw_set_default_printer(const char* name) {
    // Null or empty clears the override, so default_printer_name falls back to the printers file.
    if (!name || !*name) {
        set_default_printer_override("");
        return TRUE;
    }
    std::string why;
    auto p = find_printer(name, &why);
    if (!p) {
        set_print_error(why);
        return FALSE;
    }
    // The found printer's own name is stored, not the text given, so its configured spelling is
    // the one reported.
    set_default_printer_override(p->name);
    return TRUE;
}

BOOL GetDefaultPrinterA(LPSTR buffer, LPDWORD size) {
    if (!size) return FALSE;
    std::string name = default_printer_name();
    // The size counts the terminating zero: for "PDF", need is 4. A null buffer or a size of 3
    // answers FALSE with *size set to 4 for the caller to retry.
    DWORD need = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), need);
    *size = need;
    return TRUE;
}

std::vector<PW_PRINTER_INFO> pw_list_printers() {
    std::vector<PW_PRINTER_INFO> out;
    // Read once before the loop, so every entry is compared against the same default.
    const std::string def = default_printer_name();
    for (const Printer& p : all_printers(true)) {
        PW_PRINTER_INFO info;
        info.name = p.name;
        info.kind = kind_name(p.kind);
        info.origin = p.origin;
        // An IPP printer without a URI is a CUPS queue and is shown as "cups:" plus its name.
        info.target = p.kind == Kind::ipp ? (p.uri.empty() ? "cups:" + p.name : p.uri)
                                          : (p.output.empty() ? "(named after the document)" : p.output);
        for (const Resolution& r : p.resolutions) info.resolutions.push_back({r.x, r.y});
        info.resolution = {p.resolution.x, p.resolution.y};
        info.paper = p.paper.name;
        // A fax sends A4 and Letter on the fax line's 215 mm (printer.h).
        info.paper_width = default_settings(p).sheet_width_hmm();
        info.paper_height = p.paper.height;
        info.printable_left = p.margins.left;
        info.printable_top = p.margins.top;
        // The printable width is taken from the sheet width above, not from p.paper.width, so the
        // two widths agree.
        info.printable_width = info.paper_width - p.margins.left - p.margins.right;
        info.printable_height = p.paper.height - p.margins.top - p.margins.bottom;
        info.colour = p.colour;
        for (const IppSupport::Media& m : p.support.media) {
            // Media are listed by the same label as media_label in job_options.cpp, with
            // duplicates dropped in first-seen order.
            std::string name = m.paper.name != "Custom" ? m.paper.name : m.name;
            if (std::find(info.media.begin(), info.media.end(), name) == info.media.end()) info.media.push_back(name);
        }
        info.sides = p.support.sides;
        info.is_default = lower(p.name) == lower(def);
        info.cups_default = p.cups_default;
        info.problem = p.problem;
        out.push_back(std::move(info));
    }
    return out;
}
