// Which libraries a lucentra job maps: libcups, libsane and libxml2 (and the
// dozens they bring) only when the job talks to CUPS or IPP, scans or reads
// PAGE-XML; and a module that is missing is named where it is needed. What the
// program loaded is read from the dynamic linker's own account (LD_DEBUG=files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "host_test_util.h"
#include "run_program.h"
#include "tools/sample_images.h"

using namespace lucentra;
using namespace lucentra::test;

namespace {

const std::string kBin = PW_BIN_DIR;

// The libraries a test looks for, by the start of their file names.
const std::vector<std::string> kWatched = {"libcups.so", "libsane.so", "libxml2.so", "winplat-cups.so",
                                           "lucentra-cups.so"};

class LibraryLoading : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.file("config/pagewright"));
        std::ofstream(dir_.file("config/pagewright/printers"))
            << "[Scans as PWG]\nkind = pwg\noutput = " << dir_.file("out.pwg") << "\n";
        std::filesystem::create_directories(dir_.file("sane"));
        std::ofstream(dir_.file("sane/dll.conf")) << "";  // SANE with no backends: nothing to find
        samples::PngOptions o;
        o.colour_type = 2;
        samples::write_png(dir_.file("scan.png"), pattern(60, 80, 3, 1), o);
        std::ofstream(dir_.file("page.xml"))
            << "<?xml version=\"1.0\"?>\n<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/"
               "2019-07-15\">\n<Page imageFilename=\"scan.png\" imageWidth=\"60\" imageHeight=\"80\">\n"
               "<TextRegion id=\"t\"><Coords points=\"5,5 50,5 50,40 5,40\"/></TextRegion>\n</Page></PcGts>\n";
    }

    // Runs `program` with `args`; returns its result, and in *loaded the file
    // names (without folders) of every library the dynamic linker loaded.
    RunResult run(const std::string& program, const std::vector<std::string>& args, std::set<std::string>* loaded) {
        std::filesystem::remove_all(dir_.file("ld"));
        std::filesystem::create_directories(dir_.file("ld"));
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(argv,
                                  {{"XDG_CONFIG_HOME", dir_.file("config")},
                                   {"SANE_CONFIG_DIR", dir_.file("sane")},
                                   {"CUPS_SERVER", "127.0.0.1:1"},  // nothing listens there
                                   {"LD_DEBUG", "files"},
                                   {"LD_DEBUG_OUTPUT", dir_.file("ld/trace")}},
                                  dir_.path());
        loaded->clear();
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file("ld"))) {
            std::istringstream in(slurp(entry.path().string()));
            for (std::string line; std::getline(in, line);) {
                auto at = line.find("file=");
                if (at == std::string::npos) continue;
                std::string name = line.substr(at + 5, line.find(' ', at) - at - 5);
                loaded->insert(std::filesystem::path(name).filename().string());
            }
        }
        return r;
    }

    // Which of the watched libraries are among `loaded`.
    static std::set<std::string> watched(const std::set<std::string>& loaded) {
        std::set<std::string> found;
        for (const std::string& name : loaded)
            for (const std::string& prefix : kWatched)
                if (name.rfind(prefix, 0) == 0) found.insert(prefix);
        return found;
    }

    TempDir dir_;
};

}  // namespace

TEST_F(LibraryLoading, AJobLoadsOnlyTheLibrariesItNeeds) {
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"print", dir_.file("scan.png"), "-o", dir_.file("out.pdf")}, {}},
        {{"print", dir_.file("scan.png"), "-d", "Fax", "-o", dir_.file("out.tif")}, {}},
        {{"--help"}, {}},
        {{"print", dir_.file("page.xml"), "-o", dir_.file("layout.pdf")}, {"libxml2.so"}},
        {{"print", dir_.file("scan.png"), "-d", "Scans as PWG"}, {"winplat-cups.so", "libcups.so"}},
        {{"scanners"}, {"libsane.so", "libxml2.so"}},  // libsane links libxml2 itself
        {{"queue", "list"}, {"lucentra-cups.so", "libcups.so"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> loaded;
        RunResult r = run(kBin + "/lucentra", c.args, &loaded);
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ASSERT_FALSE(r.signalled) << shown << ": " << r.err;
        // The linker's account is there at all: the platform layer is always loaded.
        ASSERT_TRUE(loaded.count("libwinplat.so")) << shown << ": no LD_DEBUG trace";
        EXPECT_EQ(watched(loaded), c.expected) << shown << ": " << r.err;
    }
    // The jobs that print did print.
    EXPECT_EQ(slurp(dir_.file("out.pdf")).substr(0, 5), "%PDF-");
    EXPECT_EQ(slurp(dir_.file("layout.pdf")).substr(0, 5), "%PDF-");
    EXPECT_EQ(slurp(dir_.file("out.pwg")).substr(0, 4), "RaS2");
}

TEST_F(LibraryLoading, TheCupsFilterNeedsNeitherSaneNorLibxml2) {
    std::set<std::string> loaded;
    RunResult r = run(kBin + "/pagewright-filter", {}, &loaded);
    EXPECT_FALSE(r.signalled) << r.err;
    ASSERT_TRUE(loaded.count("libwinplat.so")) << "no LD_DEBUG trace";
    EXPECT_EQ(watched(loaded), std::set<std::string>{"libcups.so"});
}

TEST_F(LibraryLoading, AMissingModuleIsNamedWhereItIsNeeded) {
    // The program with its libraries and the plug-in, but neither CUPS module.
    const std::string bin = dir_.file("bin");
    std::filesystem::create_directories(bin);
    for (const char* file : {"lucentra", "libkel.so", "libwinplat.so", "pagewright.dst"})
        std::filesystem::copy_file(kBin + "/" + file, bin + "/" + file);

    std::set<std::string> loaded;
    // A file job needs neither.
    RunResult pdf = run(bin + "/lucentra", {"print", dir_.file("scan.png"), "-o", dir_.file("out.pdf")}, &loaded);
    EXPECT_EQ(pdf.status, 0) << pdf.err;

    struct Case {
        std::vector<std::string> args;
        std::string missing;
    };
    const std::vector<Case> cases = {
        {{"print", dir_.file("scan.png"), "-d", "ipp://127.0.0.1:1/ipp/print"}, bin + "/winplat-cups.so"},
        {{"print", dir_.file("scan.png"), "-d", "Scans as PWG"}, bin + "/winplat-cups.so"},
        {{"print", dir_.file("scan.png"), "-d", "No such queue"}, bin + "/winplat-cups.so"},
        {{"queue", "list"}, bin + "/lucentra-cups.so"},
    };
    for (const Case& c : cases) {
        RunResult r = run(bin + "/lucentra", c.args, &loaded);
        const std::string shown = c.args[0] + " " + c.args.back();
        EXPECT_FALSE(r.signalled) << shown << ": " << r.err;
        EXPECT_NE(r.status, 0) << shown;
        EXPECT_NE(r.err.find(c.missing + ", which cannot be loaded: cannot open shared object file"),
                  std::string::npos)
            << shown << ": " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out.pwg")));

    // Listing printers works without CUPS queues, and says why they are missing.
    RunResult list = run(bin + "/lucentra", {"printers"}, &loaded);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Scans as PWG"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find("lucentra: CUPS queues are left out: IPP printers, CUPS queues and PWG raster need " + bin +
                            "/winplat-cups.so, which cannot be loaded"),
              std::string::npos)
        << list.err;
}
