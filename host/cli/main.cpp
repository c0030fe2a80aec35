// lucentra: prints scanned pages through the Pagewright printer destination.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "job/heap_pages.h"
#include "ui/exit_watch.h"
#include "ui/interrupt.h"

using namespace lucentra::cli;

namespace {

// Parses the command line, runs at most one subcommand and returns its exit status; the heap and
// signal setup happen before parsing, so they cover every command.
int run(int argc, char** argv) {
    lucentra::back_heap_with_huge_pages();
    lucentra::remove_temporary_files_on_signals();
    CLI::App app{"lucentra: prints scans (PNG, TIFF, JPEG, PNM) through the Pagewright printer module"};
    // Zero subcommands are allowed so that --version works on its own; with neither a subcommand
    // nor --version, the help goes to stderr and the status is kRefused.
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "Show the versions of lucentra and of the printer module, then stop");

    // The option structs live in run's scope because CLI11 writes into them by reference during
    // app.parse, and the dispatch below reads them afterwards.
    PrintCommandOptions p;
    CLI::App* print = app.add_subcommand("print", "Print scans, one page per image page, or the pages of layouts");
    print->add_option("INPUT", p.inputs,
                      "Scans to print, in order (a multi-page TIFF gives all its pages), or layout files "
                      "(JSON layouts, PAGE-XML) that divide scans into typed regions; - reads a scan from "
                      "standard input")
        ->required();
    add_print_options(*print, p.print);
    // The value must pass both kFinite and the 10 to 20000 range.
    print->add_option("--dpi", p.dpi, "Resolution of scans that state none (default 300)")
        ->check(kFinite & CLI::Range(10.0, 20000.0))
        ->group("Size and resolution");

    CopyOptions c;
    CLI::App* copy = app.add_subcommand("copy", "Scan and print in one job: one printed page per scanned sheet");
    copy->add_option("--scanner", c.scanner, "The SANE device (lucentra scanners lists them); default: the first found");
    copy->add_option("--source", c.source, "flatbed, adf (document feeder: every sheet until it is empty) or "
                                           "adf-duplex; default: the scanner's own")
        ->check(CLI::IsMember({"flatbed", "adf", "adf-duplex"}));
    copy->add_option("--mode", c.mode, "color (the default), gray or lineart (printed one bit deep)")
        ->check(CLI::IsMember({"color", "gray", "lineart"}));
    // scan_res stays an empty optional when the option is absent, and copy_command then passes no
    // resolution in the scan request.
    copy->add_option("--scan-res", c.scan_res, "Scan resolution, dots per inch; default: what the printer will use "
                                               "for the page, at most the scanner's maximum")
        ->check(kFinite & CLI::Range(1.0, 19200.0));
    copy->add_option("--area", c.area, "The area scanned from the glass's corner: WIDTHxHEIGHT in mm (or with mm, cm, "
                                       "in) or a paper name (letter, a4...); default: the whole glass");
    copy->add_option("--scan-set", c.scan_set, "Set any option of the scanner, NAME=VALUE (may repeat)");
    // "auto" is the only accepted value; leaving the option out keeps layout "", one region per
    // sheet.
    copy->add_option("--layout", c.layout, "auto: each sheet is scanned whole, then printed as the text blocks and "
                                           "photos found in it; default: the sheet as one region")
        ->check(CLI::IsMember({"auto"}));
    add_print_options(*copy, c.print);

    CLI::App* scanners = app.add_subcommand("scanners", "List every scanner: sources, modes, resolutions, area");

    MetafileOptions m;
    CLI::App* metafile = app.add_subcommand("metafile", "Render one bitmap region of a layout into a Windows metafile");
    metafile->add_option("LAYOUT", m.layout, "A JSON layout or PAGE-XML file")->required();
    metafile->add_option("--region", m.region, "The region: its number, or its name (PAGE-XML: its id)")->required();
    metafile->add_option("--page", m.page, "The layout's page (default 1)")->check(CLI::PositiveNumber);
    metafile->add_option("-o,--output", m.output, "The metafile to write (.wmf)")->required();
    metafile->add_option("--res", m.res, "Resolution of photos, dots per inch (default: the scan's)")
        ->check(kFinite & CLI::Range(12.0, 9600.0));
    // The "!" form is the negation: --no-deep sets m.deep to false, and with neither flag the
    // struct's default of true stands.
    metafile->add_flag("--deep,!--no-deep", m.deep, "8-bit gray and 24-bit colour (the default); --no-deep: 4 and 8 bits");
    metafile->add_option("--dpi", m.dpi, "Resolution of scans that state none (default 300)")
        ->check(kFinite & CLI::Range(10.0, 20000.0));

    QueueOptions q;
    CLI::App* queue = app.add_subcommand("queue", "Set up CUPS queues whose scans print through pagewright-filter");
    // Exactly one of add, remove or list must follow queue.
    queue->require_subcommand(1);
    CLI::App* queue_add = queue->add_subcommand("add", "Add a queue (IPP Everywhere printer or file device)");
    queue_add->add_option("NAME", q.name, "The queue's name")->required();
    queue_add->add_option("--device", q.device, "The printer: ipp://HOST:PORT/ipp/print, ipps://..., or file:/PATH")
        ->required();
    CLI::App* queue_remove = queue->add_subcommand("remove", "Remove a queue");
    queue_remove->add_option("NAME", q.name, "The queue's name")->required();
    queue->add_subcommand("list", "List the server's queues and which print through Pagewright");

    CLI::App* printers = app.add_subcommand("printers", "List every printer: resolutions, paper, printable area, colour");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help prints to stdout as CLI11 does; a refused command line is one
        // line, like every other message.
        if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kOk : kRefused;
        // The hint names only print, copy or metafile when that subcommand was parsed; any other
        // failure points to the top-level lucentra --help.
        const char* command = print->parsed() ? "print " : copy->parsed() ? "copy " : metafile->parsed() ? "metafile " : "";
        fprintf(stderr, "lucentra: %s (see lucentra %s--help)\n", e.what(), command);
        return kRefused;
    }
    // --version wins over any subcommand given with it.
    if (version) return version_command();
    if (print->parsed()) return print_command(p);
    if (printers->parsed()) return printers_command();
    if (queue->parsed()) {
        // list is the fallback: require_subcommand(1) has already made sure one of the three was
        // parsed.
        q.action = queue_add->parsed() ? "add" : queue_remove->parsed() ? "remove" : "list";
        return queue_command(q);
    }
    if (copy->parsed()) return copy_command(c);
    if (scanners->parsed()) return scanners_command();
    if (metafile->parsed()) return metafile_command(m);
    // Reached only when neither a subcommand nor --version was given.
    fprintf(stderr, "%s", app.help().c_str());
    return kRefused;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Everything is written; the exit itself goes through the dynamic loader
    // (see exit_watch.h).
    fflush(stdout);
    fflush(stderr);
    // Armed last, after both streams are flushed, with the same status that main returns.
    lucentra::arm_exit_watch(status, "", 2);
    return status;
}
