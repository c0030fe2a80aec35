#include "ui/progress_view.h"
#include "ui/printable.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lucentra {

ProgressView::ProgressView(FILE* out, Style style, std::function<void()> between, int columns)
    : out_(out), style_(style), between_(std::move(between)), columns_(columns) {}

float ProgressView::job_percent(int page, int pages, float percent) {
    // Without a count (a document feeder) the job's share is not known: the
    // page's own is shown.
    if (pages <= 0) return std::clamp(percent, 0.0f, 100.0f);
    const float done = ((float)std::max(page - 1, 0) + std::clamp(percent, 0.0f, 100.0f) / 100.0f) / (float)pages;
    return std::clamp(done * 100.0f, 0.0f, 100.0f);
}

std::string ProgressView::bar_line(int page, int pages, float job_percent, const std::string& label, int columns) {
    const int room = std::max(columns - 1, 1);
    char head[64];
    if (pages > 0)
        snprintf(head, sizeof head, "page %d of %d ", page, pages);
    else
        snprintf(head, sizeof head, "page %d ", page);
    char tail[16];
    snprintf(tail, sizeof tail, " %3d%%", (int)job_percent);
    // Head, bar in brackets and percentage take what they need first; a bar
    // narrower than 10 is left out rather than shown as a sliver.
    const int fixed = (int)strlen(head) + (int)strlen(tail);
    int bar = std::min(30, room - fixed - 2 - 14);  // keep about 14 columns for the label when there is room
    if (bar < 10) bar = std::min(30, room - fixed - 2);
    std::string line = head;
    if (bar >= 10) {
        const int filled = std::clamp((int)std::lround(job_percent / 100.0f * (float)bar), 0, bar);
        line += "[" + std::string((size_t)filled, '#') + std::string((size_t)(bar - filled), '.') + "]";
    } else {
        line.pop_back();
    }
    line += tail;
    const int left = room - (int)line.size() - 2;
    if (left >= 4 && !label.empty()) {
        if ((int)label.size() <= left)
            line += "  " + label;
        else
            line += "  ..." + label.substr(label.size() - (size_t)(left - 3));
    }
    if ((int)line.size() > room) line.resize((size_t)room);
    return line;
}

int ProgressView::columns() const {
    if (columns_ > 0) return columns_;
    winsize size{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* env = getenv("COLUMNS")) {
        int n = atoi(env);
        if (n > 0) return n;
    }
    return 80;
}

void ProgressView::draw(int page, int pages, float percent) {
    std::string line = bar_line(page, pages, job_percent(page, pages, percent), label_, columns());
    // Redraw only when something visible changes.
    if (bar_open_ && line == last_drawn_) return;
    last_drawn_ = line;
    fprintf(out_, "\r\033[K%s", line.c_str());
    fflush(out_);
    bar_open_ = true;
}

void ProgressView::page_started(int page, int pages, const std::string& label) {
    label_ = printable(label);
    last_drawn_ = -1;  // the label changed
    if (style_ == Style::Bar) draw(page, pages, 0);
    if (style_ == Style::Lines) {
        if (pages > 0)
            fprintf(out_, "page %d of %d (%d%%): %s\n", page, pages, (int)job_percent(page, pages, 0), label_.c_str());
        else
            fprintf(out_, "page %d: %s\n", page, label_.c_str());
        fflush(out_);
    }
}

void ProgressView::page_preparing(int page, int pages, const std::string& activity) {
    // Only the bar shows it: plain lines stay one when a page starts and one when it is done.
    if (style_ != Style::Bar) return;
    label_ = activity;
    last_drawn_ = -1;
    draw(page, pages, 0);
}

void ProgressView::page_progress(int page, int pages, float percent) {
    if (style_ == Style::Bar) draw(page, pages, percent);
}

void ProgressView::page_finished(int page, int pages) {
    if (style_ == Style::Bar) draw(page, pages, 100);
}

void ProgressView::between_pages() {
    if (between_) between_();
}

void ProgressView::break_line() {
    if (!bar_open_) return;
    fprintf(out_, "\n");
    fflush(out_);
    bar_open_ = false;
    last_drawn_.clear();
}

}  // namespace lucentra
