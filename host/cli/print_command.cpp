// lucentra print: checks every input, loads the printer module and prints one
// document.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "decode/image.h"
#include "layout/load_layout.h"
#include "ui/log_view.h"

namespace lucentra::cli {
namespace {

int refuse(const std::string& why) {
    fprintf(stderr, "lucentra: %s\n", why.c_str());
    return kRefused;
}

}  // namespace

int print_command(const PrintCommandOptions& command) {
    const PrintOptions& o = command.print;
    JobSettings settings;
    if (std::string problem = make_job_settings(o, settings); !problem.empty()) return refuse(problem);

    std::unique_ptr<LogView> log;
    try {
        log = make_log_view(o);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }

    // Every input is opened (headers only) before anything is printed, so a bad
    // one stops the job before a document exists.
    DecodeOptions decode;
    decode.fallback_dpi = command.dpi;
    std::vector<JobPage> pages;
    for (const std::string& input : command.inputs) {
        if (is_layout_file(input)) {
            // A layout is checked whole (every scan, every region) here, before
            // the document starts.
            std::shared_ptr<const Layout> layout;
            try {
                layout = std::make_shared<const Layout>(load_layout(input, decode));
            } catch (const LayoutError& e) {
                return refuse(e.what());
            }
            for (const LayoutPage& page : layout->pages) {
                std::string label = layout->pages.size() > 1 ? input + " " + page.label : input;
                // The job page shares the layout's lifetime through the aliasing pointer.
                pages.push_back({page.image, page.scan_page, label, std::shared_ptr<const LayoutPage>(layout, &page)});
            }
            continue;
        }
        std::shared_ptr<const ImageFile> image;
        try {
            image = open_image(input, decode);
        } catch (const DecodeError& e) {
            return refuse(e.what());
        }
        for (int i = 0; i < image->page_count(); ++i)
            pages.push_back(
                {image, i, image->page_count() > 1 ? input + " page " + std::to_string(i + 1) : input, nullptr});
    }
    return run_job(o, settings, pages, std::move(log));
}

}  // namespace lucentra::cli
