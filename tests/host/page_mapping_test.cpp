// Page memory from the system: zeroed, writable end to end, starting on a
// 2 MB boundary whatever its size, handing back the rows a reader is done with
// in whole units and nothing after them, giving back all it mapped, and
// refusing sizes no system has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode/page_mapping.h"

using lucentra::PageMapping;

namespace {

// The process's address space in kB, from /proc; -1 where it cannot be read.
long vm_size_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

TEST(PageMapping, ZeroedWritableAndAlignedForEverySize) {
    const size_t mb = (size_t)1 << 20;
    for (size_t bytes : {(size_t)0, (size_t)1, (size_t)4095, 2 * mb - 1, 2 * mb, 2 * mb + 1, 5 * mb / 2,
                         3 * mb + 12345, 26 * mb + 7}) {
        SCOPED_TRACE(bytes);
        PageMapping memory(bytes);
        ASSERT_NE(memory.data(), nullptr);
        EXPECT_EQ(memory.size(), bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()) % (2 * mb), 0u);
        const size_t n = bytes ? bytes : 1;
        // Zeroed at both ends and in between, and every byte can be written.
        for (size_t i : {(size_t)0, n / 2, n - 1}) EXPECT_EQ(memory.data()[i], 0) << i;
        for (size_t i = 0; i < n; i += 4096) memory.data()[i] = 0xA5;
        memory.data()[n - 1] = 0x5A;
        EXPECT_EQ(memory.data()[n - 1], 0x5A);
    }
}

TEST(PageMapping, GivesBackEverythingItMapped) {
    const long before = vm_size_kb();
    if (before < 0) GTEST_SKIP() << "no /proc/self/status";
    for (int i = 0; i < 100; ++i) {
        PageMapping memory((size_t)(5 + i % 7) << 20 | 123);
        memory.data()[memory.size() - 1] = 1;
    }
    // The spare ends trimmed around the aligned start and the mapping itself
    // all went back: a leak of even one would show as megabytes per round.
    EXPECT_LT(vm_size_kb() - before, 2048);
}

TEST(PageMapping, GivesBackWholeUnitsFromTheFrontAndNothingAfter) {
    const size_t mb = (size_t)1 << 20;
    const size_t bytes = 5 * mb + 4321;
    PageMapping memory(bytes);
    std::fill(memory.data(), memory.data() + bytes, 0xAB);
    auto zeros_and_kept = [&](size_t zeros) {
        for (size_t i = 0; i < bytes; i += 4096)
            if (memory.data()[i] != (i < zeros ? 0 : 0xAB)) return ::testing::AssertionFailure() << "byte " << i;
        if (memory.data()[bytes - 1] != (zeros >= bytes ? 0 : 0xAB)) return ::testing::AssertionFailure() << "last";
        return ::testing::AssertionSuccess();
    };
    // A reader part of the way into the second unit: only the first goes.
    memory.give_back(3 * mb);
    EXPECT_TRUE(zeros_and_kept(2 * mb));
    memory.give_back(mb);  // less than before: nothing more
    EXPECT_TRUE(zeros_and_kept(2 * mb));
    memory.give_back(5 * mb);
    EXPECT_TRUE(zeros_and_kept(4 * mb));
    // The end reached: the last, partial unit goes too.
    memory.give_back(bytes);
    EXPECT_TRUE(zeros_and_kept(bytes));
}

TEST(PageMapping, SizesNoSystemHasAreRefused) {
    for (size_t bytes : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1, (size_t)1 << 62}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(PageMapping memory(bytes), std::bad_alloc);
    }
}

}  // namespace
