// The job options as command-line options: one set of names for every lucentra
// command that prints (print, copy), registered on its CLI11 subcommand.
#pragma once

#include <string>
#include <vector>

#include "job/job_options.h"

namespace CLI {
class App;
}

namespace lucentra::cli {

struct JobOptionArgs {
    std::string media;                     // --media
    int copies = 1;                        // -n, --copies
    std::string sides;                     // --sides
    std::string pages;                     // --pages
    std::string color_mode;                // --color-mode
    std::vector<std::string> job_options;  // --job-option NAME=VALUE
    std::string title;                     // -t, --title
};

// Adds --media, -n/--copies, --sides, --pages, --color-mode, --job-option and
// -t/--title to `command`, in the option group `group`.
void add_job_option_args(CLI::App* command, JobOptionArgs& args, const std::string& group);

// The job options the arguments give; "" or the reason one is refused (a line
// that names the option).
std::string job_options_from(const JobOptionArgs& args, JobOptions* out);

}  // namespace lucentra::cli
