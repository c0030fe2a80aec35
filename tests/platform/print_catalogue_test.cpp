// Which printers exist and what they report: built-in printers, the printers
// file, paper by locale, DEVMODE choices, DeviceCapabilities and GetDeviceCaps.
#include "print_test_util.h"

using namespace print_test;

namespace {

// Scans the list for an exact, case-sensitive name and returns a pointer into it, or nullptr when
// no entry matches. The pointer lasts only as long as the list it came from.
const PW_PRINTER_INFO* find(const std::vector<PW_PRINTER_INFO>& list, const std::string& name) {
    for (const auto& p : list) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Field order must match both caps_of and the `want` values in the test cases. The test compares
// whole structs with memcmp, and that works only because every field is a plain int.
struct Caps {
    int horz, vert, dpi_x, dpi_y, bits, planes, phys_w, phys_h, off_x, off_y;
};

// Reads each GetDeviceCaps index in the order of the Caps fields.
Caps caps_of(HDC dc) {
    return {GetDeviceCaps(dc, HORZRES),       GetDeviceCaps(dc, VERTRES),       GetDeviceCaps(dc, LOGPIXELSX),
            GetDeviceCaps(dc, LOGPIXELSY),    GetDeviceCaps(dc, BITSPIXEL),     GetDeviceCaps(dc, PLANES),
            GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, PHYSICALOFFSETX),
            GetDeviceCaps(dc, PHYSICALOFFSETY)};
}

}  // namespace

TEST(PrintCatalogue, BuiltInPrintersWithPdfAsDefault) {
    Sandbox box;
    auto list = pw_list_printers();
    const PW_PRINTER_INFO* pdf = find(list, "PDF");
    const PW_PRINTER_INFO* png = find(list, "PNG");
    const PW_PRINTER_INFO* fax = find(list, "Fax");
    ASSERT_TRUE(pdf && png && fax);
    EXPECT_TRUE(pdf->is_default);
    EXPECT_FALSE(png->is_default);
    EXPECT_TRUE(pdf->colour);
    EXPECT_EQ(pdf->resolution, std::make_pair(600, 600));
    EXPECT_EQ(pdf->resolutions, (std::vector<std::pair<int, int>>{{300, 300}, {600, 600}, {1200, 1200}}));
    EXPECT_EQ(pdf->paper, "Letter");
    // A quarter-inch margin is 635 hundredths of a millimetre. The printable width is Letter's
    // 21590 (215.9 mm) less a margin on each side: 21590 - 1270 = 20320.
    EXPECT_EQ(pdf->printable_left, 635);
    EXPECT_EQ(pdf->printable_width, 21590 - 2 * 635);
    EXPECT_FALSE(fax->colour);
    EXPECT_EQ(fax->resolution, std::make_pair(204, 196));
    EXPECT_EQ(fax->kind, "fax");

    char name[64];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "PDF");
    // A two-character buffer cannot hold "PDF" and its terminator. The call fails and writes back
    // the size it needs, 4.
    DWORD small = 2;
    EXPECT_FALSE(GetDefaultPrinterA(name, &small));
    EXPECT_EQ(small, 4u);
}

TEST(PrintCatalogue, PaperFollowsPapersizeThenThePapersizeFileThenTheLocale) {
    Sandbox box;
    // Clears LC_PAPER so a value from the outer environment cannot outrank the LANG of cases that
    // give no LC_PAPER.
    unsetenv("LC_PAPER");
    const std::string letter_file = box.path("papersize-letter"), a5_file = box.path("papersize-a5");
    std::ofstream(letter_file) << "letter\n";
    // The A5 file begins with a comment line. Its case expects A5, so the reader skips that line
    // and takes the next one.
    std::ofstream(a5_file) << "# the office's paper\na5\n";
    struct Case {
        const char* lang;
        const char* lc_paper;
        const char* papersize;  // PAPERSIZE
        std::string file;       // PAPERCONF; "" a file that does not exist
        const char* paper;
    } cases[] = {
        {"en_US.UTF-8", nullptr, nullptr, "", "Letter"}, {"es_MX.UTF-8", nullptr, nullptr, "", "Letter"},
        {"fr_CA", nullptr, nullptr, "", "Letter"},       {"de_DE.UTF-8", nullptr, nullptr, "", "A4"},
        {"C", nullptr, nullptr, "", "A4"},               {"en_GB.UTF-8", nullptr, nullptr, "", "A4"},
        {"en_US.UTF-8", "de_AT.UTF-8", nullptr, "", "A4"}, {"de_DE.UTF-8", "en_PH.UTF-8", nullptr, "", "Letter"},
        // PAPERSIZE, then the papersize file, win over the locale.
        {"en_US.UTF-8", nullptr, "a4", "", "A4"},        {"de_DE.UTF-8", nullptr, "Letter", a5_file, "Letter"},
        {"de_DE.UTF-8", nullptr, nullptr, letter_file, "Letter"}, {"en_US.UTF-8", nullptr, nullptr, a5_file, "A5"},
        // A name libpaper does not know is passed over.
        {"en_US.UTF-8", nullptr, "no-such-paper", "", "Letter"},
    };
    // Each case sets or unsets all four variables, so nothing from one case carries into the next.
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        if (c.lc_paper) setenv("LC_PAPER", c.lc_paper, 1); else unsetenv("LC_PAPER");
        if (c.papersize) setenv("PAPERSIZE", c.papersize, 1); else unsetenv("PAPERSIZE");
        // PAPERCONF always points somewhere: either at a sandbox path that is never created or at
        // the case's file. The system's own papersize file therefore never decides a case.
        setenv("PAPERCONF", c.file.empty() ? box.path("no-papersize").c_str() : c.file.c_str(), 1);
        auto list = pw_list_printers();
        const PW_PRINTER_INFO* pdf = find(list, "PDF");
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->paper, c.paper) << c.lang << " / " << (c.lc_paper ? c.lc_paper : "-") << " / "
                                       << (c.papersize ? c.papersize : "-") << " / " << c.file;
    }
    // PAPERSIZE wins over whatever LANG the last case left, so the paper stays Letter after this
    // test.
    unsetenv("PAPERCONF");
    setenv("PAPERSIZE", "letter", 1);
}

TEST(PrintCatalogue, PrintersFileChangesAndAddsPrintersAndSkipsBadLines) {
    Sandbox box;
    // The file holds a default line before any section, a [PDF] section changing a built-in
    // printer, a line with no '=' and an unknown key `speed`, both of which are passed over. The
    // [Broken] section's 200 mm margins make the whole printer unusable.
    box.write_printers_file(
        "default = Draft\n"
        "[PDF]\n"
        "paper = a4\n"
        "margins = 10mm\n"
        "bogus line\n"
        "[Draft]\n"
        "kind = png\n"
        "resolutions = 100, 200x100\n"
        "resolution = 200x100\n"
        "colour = no\n"
        "paper = 100x150mm\n"
        "speed = fast\n"
        "[Broken]\n"
        "kind = png\n"
        "margins = 200mm\n");
    auto list = pw_list_printers();
    const PW_PRINTER_INFO* pdf = find(list, "PDF");
    const PW_PRINTER_INFO* draft = find(list, "Draft");
    ASSERT_TRUE(pdf && draft);
    EXPECT_EQ(pdf->paper, "A4");
    // 10 mm of margin is 1000 in hundredths of a millimetre.
    EXPECT_EQ(pdf->printable_left, 1000);
    EXPECT_EQ(pdf->resolution, std::make_pair(600, 600)) << "keys the file does not give stay built-in";
    EXPECT_EQ(draft->kind, "png");
    EXPECT_TRUE(draft->is_default);
    EXPECT_FALSE(draft->colour);
    EXPECT_EQ(draft->resolution, std::make_pair(200, 100));
    // A paper size of 100x150mm becomes 10000 x 15000 in hundredths of a millimetre.
    EXPECT_EQ(draft->paper_width, 10000);
    EXPECT_EQ(draft->paper_height, 15000);
    // The printer is dropped from the list outright; its margins are not cut down to fit.
    EXPECT_EQ(find(list, "Broken"), nullptr) << "margins wider than the paper";

    // The default from the file reaches CreateDC users too.
    char name[64];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "Draft");
}

TEST(PrintCatalogue, DamagedPrintersFileLeavesBuiltInsUsable) {
    Sandbox box;
    // The file has an unclosed section header, control and high bytes, and resolution values that
    // cannot be read. The readable [PDF] section therefore changes nothing, and the printer keeps
    // 600 x 600.
    box.write_printers_file(std::string("[PDF\n\x01\xff garbage = \n[PDF]\nresolutions = zero\nresolution = -5\n", 60));
    auto list = pw_list_printers();
    const PW_PRINTER_INFO* pdf = find(list, "PDF");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->resolution, std::make_pair(600, 600));
    HDC dc = CreateDCA("WINSPOOL", "PDF", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    DeleteDC(dc);
}

TEST(PrintCatalogue, DeviceCapabilitiesCountsAndLists) {
    Sandbox box;
    // With no output buffer the call returns only the count. The second call fills x and y in
    // turn: pairs[0] is the first x (300) and pairs[5] the last y (1200).
    EXPECT_EQ(DeviceCapabilitiesA("PDF", "", DC_ENUMRESOLUTIONS, nullptr, nullptr), 3);
    LONG pairs[6] = {};
    ASSERT_EQ(DeviceCapabilitiesA("PDF", "", DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(pairs), nullptr), 3);
    EXPECT_EQ(pairs[0], 300);
    EXPECT_EQ(pairs[5], 1200);
    LONG fax[4] = {};
    // The lowercase "fax" still finds "Fax". It lists two pairs, and the first is 204 x 196.
    ASSERT_EQ(DeviceCapabilitiesA("fax", nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(fax), nullptr), 2);
    EXPECT_EQ(fax[0], 204);
    EXPECT_EQ(fax[1], 196);
    EXPECT_EQ(DeviceCapabilitiesA("Fax", nullptr, DC_COLORDEVICE, nullptr, nullptr), 0);
    EXPECT_EQ(DeviceCapabilitiesA("PDF", nullptr, DC_COLORDEVICE, nullptr, nullptr), 1);

    // Asks for the count first, then passes a buffer of that many WORDs.
    const int n = DeviceCapabilitiesA("PDF", nullptr, DC_PAPERS, nullptr, nullptr);
    ASSERT_GT(n, 1);
    std::vector<WORD> papers(n);
    DeviceCapabilitiesA("PDF", nullptr, DC_PAPERS, reinterpret_cast<LPSTR>(papers.data()), nullptr);
    EXPECT_EQ(papers[0], DMPAPER_LETTER);

    // An unknown printer gives -1, and the error text names it. An unknown capability index such
    // as 999 also gives -1.
    EXPECT_EQ(DeviceCapabilitiesA("No Such Printer", nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr), -1);
    EXPECT_NE(std::string(pw_last_print_error()).find("No Such Printer"), std::string::npos);
    EXPECT_EQ(DeviceCapabilitiesA("PDF", nullptr, 999, nullptr, nullptr), -1);
}

TEST(PrintCatalogue, DeviceCapsOfPrinterDcs) {
    Sandbox box;
    struct Case {
        const char* name;
        const DEVMODEA* dm;
        Caps want;
    };
    // Letter at 600 dpi is 8.5 x 11 in = 5100 x 6600. A4 at 300 dpi is 210 / 25.4 x 300 = 2480.3 →
    // 2480 by 297 / 25.4 x 300 = 3507.9 → 3508. Printable size is paper less two margins: 2480 -
    // 150 = 2330.
    DEVMODEA a4_300 = devmode(300, DMPAPER_A4);
    DEVMODEA odd = devmode(500);  // not offered: the nearest listed one, 600
    // Landscape swaps the sheet to 3300 x 2550 at 300 dpi. HORZRES becomes 3300 - 2 x 75 = 3150.
    DEVMODEA landscape = devmode(300);
    landscape.dmFields |= DM_ORIENTATION;
    landscape.dmOrientation = DMORIENT_LANDSCAPE;
    // A monochrome request on the PNG printer yields 8 bits a pixel rather than 24.
    DEVMODEA mono = devmode(300);
    mono.dmFields |= DM_COLOR;
    mono.dmColor = DMCOLOR_MONOCHROME;
    // Fax heights come from the sheet at 196 dpi: Letter 11 x 196 = 2156, A4 297 / 25.4 x 196 =
    // 2291.8 → 2292. Legal is wider than the 1728-pixel line: 8.5 x 204 = 1734 by 14 x 196 = 2744.
    DEVMODEA fax_a4 = devmode(204, DMPAPER_A4);
    fax_a4.dmYResolution = 196;
    DEVMODEA fax_legal = devmode(204, DMPAPER_LEGAL);
    fax_legal.dmYResolution = 196;
    const Case cases[] = {
        // Letter at 600 dpi with quarter-inch margins: 5100 x 6600 paper, 150 px margins.
        {"PDF", nullptr, {4800, 6300, 600, 600, 24, 1, 5100, 6600, 150, 150}},
        // A4 at 300 dpi: 2480 x 3508 paper, 75 px margins.
        {"PDF", &a4_300, {2330, 3358, 300, 300, 24, 1, 2480, 3508, 75, 75}},
        {"PDF", &odd, {4800, 6300, 600, 600, 24, 1, 5100, 6600, 150, 150}},
        {"PDF", &landscape, {3150, 2400, 300, 300, 24, 1, 3300, 2550, 75, 75}},
        {"PNG", &mono, {2400, 3150, 300, 300, 8, 1, 2550, 3300, 75, 75}},
        // The fax prints the whole sheet at 204 x 196 dpi, one bit deep; Letter and
        // A4 at the fax line's 1728 pixels, other paper at its own width.
        {"Fax", nullptr, {1728, 2156, 204, 196, 1, 1, 1728, 2156, 0, 0}},
        {"Fax", &fax_a4, {1728, 2292, 204, 196, 1, 1, 1728, 2292, 0, 0}},
        {"Fax", &fax_legal, {1734, 2744, 204, 196, 1, 1, 1734, 2744, 0, 0}},
    };
    for (const Case& c : cases) {
        HDC dc = CreateDCA("WINSPOOL", c.name, nullptr, c.dm);
        ASSERT_NE(dc, nullptr) << c.name << ": " << pw_last_print_error();
        Caps got = caps_of(dc);
        // memcmp cannot say which field differed, so the message prints every field.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0)
            << c.name << " got " << got.horz << "x" << got.vert << " @" << got.dpi_x << "x" << got.dpi_y << " bits "
            << got.bits << " paper " << got.phys_w << "x" << got.phys_h << " offset " << got.off_x << "," << got.off_y;
        DeleteDC(dc);
    }
    // An unknown name gives a null DC, and the error text quotes the name.
    EXPECT_EQ(CreateDCA("WINSPOOL", "No Such Printer", nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(pw_last_print_error()).find("no printer 'No Such Printer'"), std::string::npos);
}

TEST(PrintCatalogue, DefaultPrinterCanBeChanged) {
    Sandbox box;
    // Accepts the lowercase "fax", while GetDefaultPrinterA reports the printer's own spelling,
    // "Fax".
    ASSERT_TRUE(pw_set_default_printer("fax"));
    char name[64];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "Fax");
    auto list = pw_list_printers();
    EXPECT_TRUE(find(list, "Fax")->is_default);
    EXPECT_FALSE(find(list, "PDF")->is_default);
    EXPECT_FALSE(pw_set_default_printer("Nowhere"));
    // The earlier call overwrote size with the length it wrote, so size is reset to the buffer's
    // size before the next call.
    size = sizeof name;
    GetDefaultPrinterA(name, &size);
    EXPECT_STREQ(name, "Fax") << "a failed change keeps the default";
}
