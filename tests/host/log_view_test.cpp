/*
 * Tests how the log view treats one entry: log_entry_shown decides per verbosity whether the entry
 * reaches the terminal, and format_log_entry gives the line printed. It also checks that a LogView
 * writes every entry logged while it lives to a JSON-lines file, whatever the verbosity, and that
 * printable escapes terminal controls and broken UTF-8 before any text is shown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host_test_util.h"
#include "ui/log_view.h"
#include "ui/printable.h"

using namespace lucentra;

namespace {
// Source, line, label and action are fixed, so only code, show, detail and message vary between
// cases; the Verbose format at 329 appends that source and line as "[edstprnt:412 ...]".
KEL_LOG_ENTRY entry(int32_t code, int show, int detail, std::string message) {
    KEL_LOG_ENTRY e;
    e.code = code, e.source = "edstprnt", e.line = 412, e.label = 9, e.show = show, e.action = 2, e.detail = detail;
    e.message = std::move(message);
    return e;
}
}  // namespace

// The texts show the line is cleaned: a trailing newline is dropped ("RegisterObject\n") and an
// inner one becomes a space ("two\nlines" reads "two lines").
TEST(LogView, WhatEachVerbosityShowsAndHowItReads) {
    struct Case {
        KEL_LOG_ENTRY e;
        bool quiet, normal, verbose;
        std::string normal_text;
    } cases[] = {
        // Failures wait for the closing line; notes wait for -v, even those
        // marked for the user; warnings (a code, not a failure) show.
        {entry(KEL_CANCELLED, 2, 1, "StartDoc returned -1."), false, false, true, "lucentra: error: StartDoc returned -1."},
        {entry(0, 2, 3, "PRint completed in 0.5 sec, exitcode 0"), false, false, true, ""},
        {entry(KEL_WARN_LOST_OUTLINE, 2, 3, "part of an outline drawing could not be drawn"), false, true, true,
         "lucentra: note: part of an outline drawing could not be drawn"},
        {entry(0, 1, 3, "Floating pt. control word (before): 0x037F"), false, false, true, ""},
        {entry(0, 2, 4, "(Base) RegisterObject\n"), false, false, true, "lucentra: trace: (Base) RegisterObject"},
        {entry(KEL_ERR_NO_MEMORY, 2, 2, "two\nlines"), false, true, true, "lucentra: internal error: two lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.message);
        EXPECT_EQ(log_entry_shown(c.e, Verbosity::Quiet), c.quiet);
        EXPECT_EQ(log_entry_shown(c.e, Verbosity::Normal), c.normal);
        EXPECT_EQ(log_entry_shown(c.e, Verbosity::Verbose), c.verbose);
        // An empty expected text skips the check. The first case is still formatted under Normal
        // although Normal does not show it, because failures are held back for the closing line.
        if (!c.normal_text.empty()) {
            EXPECT_EQ(format_log_entry(c.e, Verbosity::Normal), c.normal_text);
        }
    }
    EXPECT_EQ(format_log_entry(entry(KEL_CANCELLED, 2, 1, "x"), Verbosity::Verbose),
              "lucentra: error: x [edstprnt:412 0x80000068]");
}

TEST(LogView, JsonLinesCarryEveryEntryWhateverTheVerbosity) {
    test::TempDir dir;
    std::string path = dir.file("log.jsonl");
    {
        // Terminal output goes to /dev/null, and Quiet would hide it anyway: only the JSON file is
        // under test.
        FILE* sink = fopen("/dev/null", "w");
        LogView view(Verbosity::Quiet, sink, path);
        // Per the checks below, the third argument lands in "line" and the last number in
        // "detail". Only the first nine characters of this message are compared, so how the stray
        // byte is written is left open.
        err.log(KEL_CANCELLED, "edstprnt", 7, 9, 1, 2, 4, "quote \" and byte \xff");
        // The message is a printf-style format, stored after formatting ("16 colours").
        err.log(0, "rtfblk", 8, 6, 2, 2, 3, "Palette has %d colours", 16);
        fclose(sink);
    }
    // The view has gone out of scope here, so the file is read after the view is destroyed.
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    // Exactly two lines: one per entry, and nothing more.
    EXPECT_FALSE(std::getline(in, third));
    auto a = nlohmann::json::parse(first), b = nlohmann::json::parse(second);
    EXPECT_EQ(a["code"], (int32_t)KEL_CANCELLED);
    EXPECT_EQ(a["source"], "edstprnt");
    EXPECT_EQ(a["detail"], 4);
    EXPECT_EQ(a["message"].get<std::string>().substr(0, 9), "quote \" a");
    EXPECT_EQ(b["message"], "Palette has 16 colours");
    EXPECT_EQ(b["line"], 8);
    EXPECT_EQ(b["show"], 2);

    // A log file that cannot be created fails the constructor rather than being skipped silently.
    EXPECT_THROW(LogView(Verbosity::Normal, stderr, "/nonexistent/folder/log.jsonl"), std::runtime_error);
}

// Valid UTF-8 passes through; each control byte and each byte of a malformed sequence becomes \xHH
// in upper case, while the bytes after it ("2J") stay as they are.
TEST(Printable, TerminalControlsAndBrokenUtf8AreEscaped) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain text, r\xC3\xA9gion \xE2\x82\xAC", "plain text, r\xC3\xA9gion \xE2\x82\xAC"},  // UTF-8 stays
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},                // sets the window title
        {"a\tb\x7F", "a\\x09b\\x7F"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                        // C1 control (CSI)
        {"\xC3", "\\xC3"},                                          // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                                // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},            // beyond U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}
