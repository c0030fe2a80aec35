/*
 * Checks the shared error log `err` by logging entries and reading them back with count() and
 * entries(). The tests cover how fields are recorded, message formatting at any length, a capacity
 * that drops the oldest entries, a sink that sees each entry, logging from inside the sink,
 * logging from several threads, and ERRCODE objects that log their own text. The fixture resets
 * the sink, capacity and stored entries before and after each test, so no test depends on what an
 * earlier one left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kel/errlog.h"

namespace {

class ErrLog : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // A capacity of 100000 is well above the 2000 entries the concurrent test adds, so entries are
    // only dropped when a test lowers the capacity itself.
    static void reset() {
        err.set_sink(nullptr);
        err.set_capacity(100000);
        err.clear();
    }
};

TEST_F(ErrLog, RecordsEveryFieldAndReturnsTheCode) {
    // The four numbers after the line are read back below as label, show, action and detail, in
    // that order; log returns the code it was given.
    int r = err.log(KEL_ERR_NOT_FOUND, "edstprnt", 123, 9, 1, 2, 2, "Called '%s', expected 0x%x, got 0x%x",
                    "xform->Setup()", 0, 0x80000068u);
    EXPECT_EQ(r, KEL_ERR_NOT_FOUND);
    ASSERT_EQ(err.count(), 1u);
    KEL_LOG_ENTRY e = err.entries()[0];
    EXPECT_EQ(e.code, KEL_ERR_NOT_FOUND);
    EXPECT_EQ(e.source, "edstprnt");
    EXPECT_EQ(e.line, 123);
    EXPECT_EQ(e.label, 9);
    EXPECT_EQ(e.show, 1);
    EXPECT_EQ(e.action, 2);
    EXPECT_EQ(e.detail, 2);
    EXPECT_EQ(e.message, "Called 'xform->Setup()', expected 0x0, got 0x80000068");
}

TEST_F(ErrLog, FormatsMessagesOfAnyLength) {
    // Around the length written in one go (255 characters and its zero), and far beyond.
    for (size_t length : {0, 1, 248, 249, 250, 5000}) {
        // Clearing on each pass keeps the entry under test at index 0.
        err.clear();
        std::string text(length, 'x');
        // %% gives a literal percent and %g prints 1.5 as "1.5", so the expected text is "[" +
        // text + "] 1.5%".
        err.log(0, "t", 0, 9, 1, 2, 3, "[%s] %g%%", text.c_str(), 1.5);
        EXPECT_EQ(err.entries()[0].message, "[" + text + "] 1.5%") << length;
    }
    // A null format and a null source give empty texts rather than a crash.
    err.log(7, nullptr, 0, 9, 1, 2, 3, nullptr);
    // Index 1, because the entry from the loop's last pass (length 5000) is still at index 0.
    EXPECT_EQ(err.entries()[1].message, "");
    EXPECT_EQ(err.entries()[1].source, "");
}

TEST_F(ErrLog, CapacityDropsTheOldestEntries) {
    err.set_capacity(3);
    // Codes 0 to 4 go in with room for three, so 2, 3 and 4 are kept.
    for (int i = 0; i < 5; ++i) err.log(i, "t", 0, 9, 1, 2, 3, "%d", i);
    std::vector<KEL_LOG_ENTRY> e = err.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e.front().code, 2);
    EXPECT_EQ(e.back().code, 4);
    err.set_capacity(1);  // shrinking drops at once
    ASSERT_EQ(err.count(), 1u);
    EXPECT_EQ(err.entries()[0].code, 4);
}

TEST_F(ErrLog, SinkSeesEveryEntryAlsoWhenNoneAreKept) {
    std::vector<std::string> seen;
    // With a capacity of 0 nothing is stored, yet the sink still receives both entries and log
    // still returns 5.
    err.set_capacity(0);
    err.set_sink([&](const KEL_LOG_ENTRY& e) { seen.push_back(e.source + ":" + e.message); });
    EXPECT_EQ(err.log(5, "rtfblk", 9, 9, 1, 2, 2, "a%d", 1), 5);
    err.log(0, "Destination", 0, 9, 2, 2, 4, "b");
    EXPECT_EQ(err.count(), 0u);
    EXPECT_EQ(seen, (std::vector<std::string>{"rtfblk:a1", "Destination:b"}));
}

TEST_F(ErrLog, EntryLoggedFromTheSinkIsKeptButNotFedBack) {
    int calls = 0;
    err.set_sink([&](const KEL_LOG_ENTRY&) {
        ++calls;
        err.log(1, "sink", 0, 9, 1, 2, 3, "from sink");
    });
    // The sink runs once for "outer" and logs a second entry; calls stays at 1, so that entry is
    // stored but not passed to the sink.
    err.log(0, "t", 0, 9, 1, 2, 3, "outer");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(err.count(), 2u);
}

TEST_F(ErrLog, ConcurrentLoggingLosesNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // 4 threads times 500 entries gives the 2000 counted below.
            for (int i = 0; i < 500; ++i) err.log(t, "t", i, 9, 1, 2, 3, "%d/%d", t, i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(err.count(), 2000u);
}

TEST_F(ErrLog, ErrcodeReportsItsTextAndGoesOn) {
    // The code, label, show, action and detail checked below come from the ERRCODE itself, and the
    // source from the call; a format appends its formatted text after ": ".
    ERR_NO_LIST_COPY.error("RTFBLK_LIST", 2);
    ERR_NO_LIST_ASSIGN.error("RTFBLK_LIST", 2, "%d elements", 3);
    std::vector<KEL_LOG_ENTRY> e = err.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].code, KEL_ERR_GENERAL);
    EXPECT_EQ(e[0].source, "RTFBLK_LIST");
    EXPECT_EQ(e[0].label, 9);
    EXPECT_EQ(e[0].show, 2);
    EXPECT_EQ(e[0].action, 2);
    EXPECT_EQ(e[0].detail, 1);
    EXPECT_EQ(e[0].message, "Can't create a list by assignment");
    EXPECT_EQ(e[1].message, "Can't assign to lists: 3 elements");
}

TEST(ErrCodes, TheTwelveTexts) {
    const ERRCODE* codes[] = {&ERR_ASSERT_FAILED, &ERR_CANT_OPEN_FILE,  &ERR_CANT_CREATE_FILE,
                              &ERR_CANT_CREATE_PIPE, &ERR_CANT_RECONNECT_PIPES, &ERR_READ_FAILED,
                              &ERR_WRITE_FAILED, &ERR_SELECT_FAILED, &ERR_EXEC_FAILED,
                              &ERR_NO_LIST_COPY, &ERR_NO_LIST_ASSIGN, &ERR_SERIALISE_LINK};
    const char* texts[] = {"Assert failed", "Can't open file", "Can't create file", "Can't create pipe",
                           "Can't reconnect pipes to stdin/stdout", "Read of file failed",
                           "Write of file failed", "Select failed", "Could not exec new process",
                           "Can't create a list by assignment", "Can't assign to lists",
                           "Attempted to (de)serialise a link element"};
    // The two arrays are paired by index, so they must stay in the same order and each hold twelve
    // items.
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(codes[i]->text(), texts[i]);
}

}  // namespace
