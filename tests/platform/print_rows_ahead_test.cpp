// Rows made on a second thread: every row comes out once, in order and whole,
// whatever the row size against the batch; a failing row fails its read and
// every one after it, not the rows before; and a reader that stops early
// stops the making too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "print/rows_ahead.h"

using pw::print::RowsAhead;

namespace {

// Row y's bytes: its number, spread over the row, so a row out of order or
// overwritten while read shows.
void fill(int y, uint8_t* out, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(y * 31 + i * 7);
}

TEST(RowsAhead, EveryRowOnceInOrderForEveryRowSize) {
    struct Case { int rows; size_t bytes; };
    // Batches of 64 small rows, of a few large rows, of one huge row; row
    // counts on and off a batch's border.
    for (Case c : {Case{1, 1}, Case{63, 100}, Case{64, 100}, Case{65, 100}, Case{1000, 4096}, Case{77, 20000},
                   Case{9, 300000}, Case{700, 15300}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.bytes);
        std::atomic<int> made{0};
        RowsAhead rows(c.rows, c.bytes, [&](int y, uint8_t* out) {
            fill(y, out, c.bytes);
            ++made;
        });
        std::vector<uint8_t> want(c.bytes);
        for (int y = 0; y < c.rows; ++y) {
            const uint8_t* row = rows.next();
            fill(y, want.data(), c.bytes);
            ASSERT_EQ(std::memcmp(row, want.data(), c.bytes), 0) << "row " << y;
        }
        EXPECT_EQ(made.load(), c.rows);
        EXPECT_THROW(rows.next(), std::out_of_range);
    }
}

TEST(RowsAhead, AFailingRowFailsItsReadAndAllAfterButNotTheRowsBefore) {
    for (int bad : {0, 5, 63, 64, 130}) {
        SCOPED_TRACE(bad);
        RowsAhead rows(200, 10, [&](int y, uint8_t* out) {
            if (y == bad) throw std::runtime_error("row " + std::to_string(y) + " is damaged");
            fill(y, out, 10);
        });
        std::vector<uint8_t> want(10);
        for (int y = 0; y < bad; ++y) {
            const uint8_t* row = rows.next();
            fill(y, want.data(), 10);
            ASSERT_EQ(std::memcmp(row, want.data(), 10), 0) << "row " << y;
        }
        for (int y = bad; y < bad + 3; ++y) {
            try {
                rows.next();
                ADD_FAILURE() << "row " << y << " was read";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), ("row " + std::to_string(bad) + " is damaged").c_str());
            }
        }
    }
}

TEST(RowsAhead, AReaderThatStopsEarlyStopsTheMaking) {
    std::atomic<int> made{0};
    {
        RowsAhead rows(1000000, 1, [&](int y, uint8_t* out) {
            *out = static_cast<uint8_t>(y);
            ++made;
        });
        EXPECT_EQ(*rows.next(), 0);
        EXPECT_EQ(*rows.next(), 1);
    }
    // At most the four batches ahead of the reader and the one being made.
    const int made_then = made.load();
    EXPECT_LE(made_then, 5 * 64);
    EXPECT_EQ(made.load(), made_then) << "rows were made after the reader was gone";
}

}  // namespace
