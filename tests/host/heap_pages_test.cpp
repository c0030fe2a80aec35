// The heap's first megabytes in huge pages: the advice reaches the kernel, and
// where the address space cannot hold the reservation the program goes on as
// it would have without it.
#include "job/heap_pages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Whether a mapping of the heap carries the huge-page advice ("hg" among its
// VmFlags in /proc/self/smaps).
bool heap_advised_as_huge_pages() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool heap = false;
    while (std::getline(smaps, line)) {
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            heap = line.find("[heap]") != std::string::npos;
        } else if (heap && line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool huge_pages_supported() {
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

// The process's address space in use, in bytes (VmSize).
size_t address_space_used() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

}  // namespace

TEST(HeapPages, TheHeapIsAdvisedAsHugePagesAndStillServesEverySize) {
#ifdef PW_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator keeps no heap of its own to advise";
#else
    if (!huge_pages_supported()) GTEST_SKIP() << "this kernel has no transparent huge pages";
    lucentra::back_heap_with_huge_pages();
    EXPECT_TRUE(heap_advised_as_huge_pages());
    // Small and large blocks alike, written and freed.
    std::vector<void*> blocks;
    for (size_t size : {size_t{64}, size_t{100} << 10, size_t{1} << 20, size_t{6} << 20, size_t{80} << 20}) {
        void* p = std::malloc(size);
        ASSERT_NE(p, nullptr) << size;
        std::memset(p, 0x5a, size);
        blocks.push_back(p);
    }
    for (void* p : blocks) std::free(p);
#endif
}

TEST(HeapPages, TheReservationIsTheProgramsToUseEvenUnderAnAddressSpaceLimit) {
#ifdef PW_SANITIZED
    GTEST_SKIP() << "an address-space limit cannot hold a sanitized program";
#else
    // Under each limit the program then takes `wanted` megabytes in 1 MB
    // blocks and one 8 MB block: where the 64 MB fit, they are the heap's to
    // hand out again; where they do not, nothing is reserved.
    struct Case {
        rlim_t room_mb;
        int wanted_mb;
    } cases[] = {{96, 80}, {32, 16}};
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlim_t limit = address_space_used() + (c.room_mb << 20);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
            lucentra::back_heap_with_huge_pages();
            std::vector<void*> blocks;
            for (int i = 0; i < c.wanted_mb; ++i) {
                void* p = std::malloc(size_t{1} << 20);
                if (!p) _exit(3);
                std::memset(p, 1, size_t{1} << 20);
                blocks.push_back(p);
            }
            for (void* p : blocks) std::free(p);
            void* large = std::malloc(size_t{8} << 20);
            if (!large) _exit(4);
            std::free(large);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << c.room_mb << " MB of room; 2: no limit set, 3: a 1 MB block refused, 4: an 8 MB block refused";
    }
#endif
}
