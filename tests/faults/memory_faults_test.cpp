// A page whose bitmap the machine cannot give: the job fails with one line
// naming the page and its size, and leaves nothing behind. The memory is taken
// away for real, with an address-space limit on lucentra; AddressSanitizer
// reserves far more address space than any such limit allows, so a sanitizer
// build leaves this out.
#include <sys/resource.h>

#include <fstream>

#include "fault_util.h"

using namespace faults;

TEST(MemoryFaults, APageWhoseBitmapCannotBeHadIsNamedWithItsSize) {
#ifdef PW_SANITIZED
    GTEST_SKIP() << "an address-space limit cannot hold a sanitized program";
#else
    TempDir home;
    // 40 x 50 inches at 100 dpi, printed at actual size at 600 dpi on paper that
    // holds it whole: 24000 x 30000 gray pixels, 720 MB, where lucentra may have
    // 384 MB in all.
    const std::string scan = home.file("poster.tif");
    write_scan(scan, 1, 4000, 5000);
    fs::create_directories(home.file("config/pagewright"));
    std::ofstream(home.file("config/pagewright/printers"))
        << "[Poster]\nkind = pdf\npaper = 1100x1300mm\nresolutions = 600\nresolution = 600\nmargins = 0\n";
    const std::string out_dir = home.file("out");
    fs::create_directories(out_dir);
    lucentra::test::ChildSetup limited;
    limited.address_space = (rlim_t)384 << 20;
    RunResult run = run_lucentra(home,
                                 {"print", scan, "--printer", "Poster", "--scale", "actual", "--res", "600",
                                  "--output", out_dir + "/poster.pdf"},
                                 {}, limited);
    EXPECT_FALSE(run.signalled) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(last_line(run), "lucentra: " + scan + ": not enough memory for page 1 (24000 x 30000 pixels)")
        << run.err;
    EXPECT_TRUE(entries(out_dir).empty());
#endif
}
