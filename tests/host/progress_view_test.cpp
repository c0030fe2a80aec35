// The job's progress: one bar for all pages, fitted to the terminal, and plain
// lines elsewhere.
#include "ui/progress_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>

using namespace lucentra;

// Each case traces the job percent: page 1 of 4 at 50% is half of one quarter, 12.5; page 2 at 0%
// counts one finished page, 25; 250 and -5 are held within 0 to 100.
TEST(ProgressView, PercentRunsAcrossThePagesOfTheJob) {
    struct Case {
        int page, pages;
        float percent, job;
    } cases[] = {
        {1, 4, 0, 0}, {1, 4, 50, 12.5f}, {2, 4, 0, 25}, {4, 4, 100, 100}, {3, 3, 250, 100}, {1, 1, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ProgressView::job_percent(c.page, c.pages, c.percent), c.job) << c.page << " " << c.percent;
}

TEST(ProgressView, TheBarNeverWrapsAndKeepsTheEndOfALongLabel) {
    const std::string label = "/a/very/long/folder/name/that/goes/on/and/on/scan-0042.tif page 3";
    for (int columns : {20, 40, 60, 80, 200}) {
        std::string line = ProgressView::bar_line(12, 340, 37.5f, label, columns);
        // The line stays one character short of the terminal's width.
        EXPECT_LE((int)line.size(), columns - 1) << line;
        EXPECT_EQ(line.rfind("page 12 of 340", 0), 0u) << line;
        // The percent and the label's end are checked only from 60 columns up; narrower bars need
        // only keep the page count at the start.
        if (columns >= 60) {
            EXPECT_NE(line.find(" 37%"), std::string::npos) << line;
            EXPECT_NE(line.find("page 3"), std::string::npos) << line;  // the label's end survives
        }
    }
    EXPECT_NE(ProgressView::bar_line(1, 2, 50, "scan.png", 200).find("scan.png"), std::string::npos);
    // Half the job done fills half the bar.
    std::string half = ProgressView::bar_line(1, 2, 50, "", 80);
    auto open = half.find('['), close = half.find(']');
    ASSERT_NE(close, std::string::npos) << half;
    std::string bar = half.substr(open + 1, close - open - 1);
    // Twice the number of '#' equals the bar's width, so a 40-character bar holds 20 '#'.
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '#') * 2, (long)bar.size()) << half;
}

TEST(ProgressView, PlainLinesAreOneAPageAndTheBarRedrawsInPlace) {
    char* text = nullptr;
    size_t size = 0;
    // The stream keeps its text in a buffer that `text` and `size` describe after each flush; the
    // caller frees it after closing.
    FILE* out = open_memstream(&text, &size);
    {
        ProgressView lines(out, ProgressView::Style::Lines);
        for (int page = 1; page <= 2; ++page) {
            lines.page_started(page, 2, "scan.tif page " + std::to_string(page));
            for (float p : {0.0f, 50.0f, 100.0f}) lines.page_progress(page, 2, p);
            lines.page_finished(page, 2);
        }
    }
    fflush(out);
    // Only page_started writes a line, with the job's percent so far: page 2 of 2 begins at 50%.
    EXPECT_EQ(std::string(text, size), "page 1 of 2 (0%): scan.tif page 1\npage 2 of 2 (50%): scan.tif page 2\n");

    // The same buffer is written again from its start, and `size` is reset so the second run's
    // length is counted alone.
    rewind(out);
    size = 0;
    {
        ProgressView bar(out, ProgressView::Style::Bar, {}, 60);
        bar.page_started(1, 2, "scan.tif");
        bar.page_progress(1, 2, 100);
        bar.page_finished(1, 2);
        bar.break_line();
    }
    fflush(out);
    std::string drawn(text, size);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << drawn;  // only the final break
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 2) << drawn;  // 0%, then 50%; the repeat is skipped
    fclose(out);
    free(text);
}
