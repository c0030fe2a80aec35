#include "ui/progress_view.h"

#include <cmath>

namespace lucentra {
namespace {

// "page 2 of 5", or "page 2" while the count is not known (a document feeder).
std::string page_words(int page, int pages) {
    std::string words = "page " + std::to_string(page);
    if (pages > 0) words += " of " + std::to_string(pages);
    return words;
}

}  // namespace

ProgressView::ProgressView(FILE* out, Style style, std::function<void()> between)
    : out_(out), style_(style), between_(std::move(between)) {}

void ProgressView::draw(int page, int pages, float percent) {
    const int width = 24;
    const int filled = (int)std::lround(percent / 100.0f * width);
    // Redraw only when something visible changes.
    const int key = page * 1000 + (int)percent;
    if (key == last_drawn_) return;
    last_drawn_ = key;
    std::string bar(filled, '#');
    bar.append(width - filled, '.');
    fprintf(out_, "\r\033[K%s [%s] %3d%%  %s", page_words(page, pages).c_str(), bar.c_str(), (int)percent,
            label_.c_str());
    fflush(out_);
    bar_open_ = true;
}

void ProgressView::page_started(int page, int pages, const std::string& label) {
    label_ = label;
    last_drawn_ = -1;  // the label changed
    if (style_ == Style::Bar) draw(page, pages, 0);
    if (style_ == Style::Lines) fprintf(out_, "%s: %s\n", page_words(page, pages).c_str(), label.c_str());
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
    if (style_ == Style::Lines) fprintf(out_, "%s: done\n", page_words(page, pages).c_str());
}

void ProgressView::between_pages() {
    if (between_) between_();
}

void ProgressView::break_line() {
    if (!bar_open_) return;
    fprintf(out_, "\n");
    fflush(out_);
    bar_open_ = false;
    last_drawn_ = -1;
}

}  // namespace lucentra
