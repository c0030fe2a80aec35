// Page memory from the system: zeroed, writable end to end, starting on a
// 2 MB boundary whatever its size, giving back all it mapped, and refusing
// sizes no system has.
#include <gtest/gtest.h>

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

TEST(PageMapping, SizesNoSystemHasAreRefused) {
    for (size_t bytes : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1, (size_t)1 << 62}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(PageMapping memory(bytes), std::bad_alloc);
    }
}

}  // namespace
