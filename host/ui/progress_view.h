// What the user sees while pages print: on a terminal one line for the whole job
// that redraws itself in place ("page 2 of 5 [#######.......] 27%  scan.tif page 2"),
// the percentage counted across all pages and the line cut to the terminal's
// width, so that it never wraps; elsewhere one plain line a page, when it starts
// ("page 2 of 5 (20%): scan.tif page 2"). While the count of pages is not known
// (a document feeder) the bar shows "page 2" and the page's own percentage.
// Quiet shows nothing.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "job/print_job.h"

namespace lucentra {

class ProgressView : public JobObserver {
public:
    enum class Style { Bar, Lines, Silent };
    // `between` is called between pages (to dispatch the thread's messages).
    // `columns`: the width of the terminal; 0 asks `out`'s terminal (then
    // COLUMNS, then 80) each time the bar is drawn, so a resized window is followed.
    ProgressView(FILE* out, Style style, std::function<void()> between = {}, int columns = 0);

    void page_started(int page, int pages, const std::string& label) override;
    void page_preparing(int page, int pages, const std::string& activity) override;
    void page_progress(int page, int pages, float percent) override;
    void page_finished(int page, int pages) override;
    void between_pages() override;

    // Ends the bar's line, so that other output starts on a fresh one.
    void break_line();

    // The job's share done, 0 to 100, when page `page` of `pages` is `percent` done.
    static float job_percent(int page, int pages, float percent);
    // The bar's line for a terminal `columns` wide: never more than columns - 1
    // characters (the last column would wrap on some terminals); the label is cut
    // first (keeping its end, where the file name is), then the bar shrinks.
    static std::string bar_line(int page, int pages, float job_percent, const std::string& label, int columns);

private:
    void draw(int page, int pages, float percent);
    int columns() const;

    FILE* out_;
    Style style_;
    std::function<void()> between_;
    int columns_;
    std::string label_;
    bool bar_open_ = false;
    std::string last_drawn_;
};

}  // namespace lucentra
