// IPP printers through libcups, against an ippeveprinter started by each test:
// capabilities read from the printer, documents landing in its spool folder as PDF
// or PWG raster, and clear failures when the printer is gone.
#include "ipp_fixture.h"
#include "print_test_util.h"

using namespace print_test;

namespace {

// rfind starting at position 0 can match only at the very start, so this is a prefix test.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(PrintIpp, ColourPrinterReportsItsCapabilitiesAndTakesAPdf) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("colour", true)) << printer.error();
    const std::string uri = printer.uri();
    // The printer's URI serves directly as the device name; no printers file is needed.
    HDC dc = CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    // ippeveprinter: 600 dpi, Letter, margins 6.35 mm left and right, 1.02 mm top,
    // 11.68 mm bottom.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 5100);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 6600);
    // Margins at 600 dpi: 6.35 mm → 150 px, 1.02 mm → 24.09 → 24, 11.68 mm → 275.9 → 276. So
    // HORZRES is 5100 - 2 x 150 = 4800 and VERTRES is 6600 - 24 - 276 = 6300.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 150);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 24);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4800);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 6600 - 24 - 276);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_EQ(DeviceCapabilitiesA(uri.c_str(), nullptr, DC_COLORDEVICE, nullptr, nullptr), 1);
    LONG res[2] = {};
    // Only one pair comes back, because this printer lists only 600 dpi.
    EXPECT_EQ(DeviceCapabilitiesA(uri.c_str(), nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(res), nullptr), 1);
    EXPECT_EQ(res[0], 600);

    ASSERT_TRUE(print_test_document(dc, 2)) << pw_last_print_error();
    DeleteDC(dc);
    auto docs = printer.wait_for_documents(1);
    ASSERT_EQ(docs.size(), 1u);
    std::string data = read_file(docs[0]);
    EXPECT_TRUE(starts_with(data, "%PDF-")) << docs[0];
    int status = -1;
    // qpdf exits with status 0 only when the file's structure checks out. pdfinfo's output is then
    // searched for the text given to the document.
    std::string check = run("qpdf --check '" + docs[0] + "'", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(run("pdfinfo '" + docs[0] + "'").find("VL Lucentra LT"), std::string::npos);
    // An IPP printer's document goes only to its spool folder, never into the sandbox.
    EXPECT_TRUE(box.files().empty()) << "nothing is written locally for an IPP printer";
}

TEST(PrintIpp, MonochromePrinterSaysSoAndTakesTheDocument) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("mono", false)) << printer.error();
    const std::string uri = printer.uri();
    HDC dc = CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(DeviceCapabilitiesA(uri.c_str(), nullptr, DC_COLORDEVICE, nullptr, nullptr), 0);
    ASSERT_TRUE(print_test_document(dc, 2)) << pw_last_print_error();
    DeleteDC(dc);
    auto docs = printer.wait_for_documents(1);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(starts_with(read_file(docs[0]), "%PDF-"));
}

TEST(PrintIpp, PrinterWithoutPdfGetsPwgRaster) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("raster", true, "image/pwg-raster")) << printer.error();
    const std::string uri = printer.uri();
    DEVMODEA dm = devmode(300);
    HDC dc = CreateDCA("WINSPOOL", uri.c_str(), nullptr, &dm);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300) << "a resolution the printer lists for PWG raster";
    ASSERT_TRUE(print_test_document(dc, 2)) << pw_last_print_error();
    DeleteDC(dc);
    auto docs = printer.wait_for_documents(1);
    ASSERT_EQ(docs.size(), 1u);
    std::string data = read_file(docs[0]);
    EXPECT_TRUE(starts_with(data, "RaS2")) << docs[0];
    // The first page header: 300 dpi, the whole Letter sheet of 2550 x 3300 pixels.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
               (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
    };
    ASSERT_GT(data.size(), 1800u);
    EXPECT_EQ(be32(4 + 276), 300u);   // HWResolution
    EXPECT_EQ(be32(4 + 372), 2550u);  // cupsWidth
    EXPECT_EQ(be32(4 + 376), 3300u);  // cupsHeight
    size_t headers = 0;
    // Each page header carries the string "PwgRaster". Searching again from at + 1 counts every
    // header once, so the count is the number of pages.
    for (size_t at = data.find("PwgRaster"); at != std::string::npos; at = data.find("PwgRaster", at + 1)) ++headers;
    EXPECT_EQ(headers, 2u);
}

TEST(PrintIpp, PrinterThatVanishedFailsClearly) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("gone", true)) << printer.error();
    const std::string uri = printer.uri();

    // Gone before the document starts: StartDoc fails.
    HDC dc = CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    // The second DC starts its document and finishes a page before the printer stops, so its
    // failure comes at EndDoc rather than StartDoc.
    HDC dc2 = CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr);
    ASSERT_NE(dc2, nullptr);
    DOCINFOA info{sizeof info, "VL Lucentra LT", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc2, &info), 0) << pw_last_print_error();
    ASSERT_GT(StartPage(dc2), 0);
    ASSERT_TRUE(draw_test_page(dc2, 0));
    ASSERT_GT(EndPage(dc2), 0);
    printer.stop();

    // The first DC starts its document only after the stop. The error text must say the printer
    // does not answer and must name its URI.
    EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);
    std::string why = pw_last_print_error();
    EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
    EXPECT_NE(why.find(uri), std::string::npos) << why;
    DeleteDC(dc);

    // Gone while the document was being made: EndDoc fails.
    EXPECT_EQ(EndDoc(dc2), SP_ERROR);
    why = pw_last_print_error();
    EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
    DeleteDC(dc2);

    // And a DC can no longer be made for it.
    EXPECT_EQ(CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(pw_last_print_error()).find("does not answer"), std::string::npos);
    // Neither document reached the spool folder.
    EXPECT_TRUE(printer.documents().empty());
}

// A job makes several device contexts for its printer within moments; the
// printer lists its capabilities once for all of them, and each still learns
// them in full.
TEST(PrintIpp, DeviceContextsMadeTogetherAskThePrinterOnce) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("asked-once", true)) << printer.error();
    const std::string uri = printer.uri();
    std::vector<HDC> dcs;
    for (int i = 0; i < 5; ++i) {
        HDC dc = CreateDCA("WINSPOOL", uri.c_str(), nullptr, nullptr);
        ASSERT_NE(dc, nullptr) << pw_last_print_error();
        dcs.push_back(dc);
    }
    // Five DCs plus this call have been made, yet the printer has answered Get-Printer-Attributes
    // only once. Every DC below must still report the full capabilities.
    EXPECT_EQ(DeviceCapabilitiesA(uri.c_str(), nullptr, DC_COLORDEVICE, nullptr, nullptr), 1);
    EXPECT_EQ(printer.answered("Get-Printer-Attributes"), 1);
    for (HDC dc : dcs) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 5100);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 150);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    }
    // Prints on one DC while the other four are still open.
    ASSERT_TRUE(print_test_document(dcs[0], 1)) << pw_last_print_error();
    for (HDC dc : dcs) DeleteDC(dc);
    EXPECT_EQ(printer.wait_for_documents(1).size(), 1u);
}

TEST(PrintIpp, PrintersFileNamesAnIppPrinter) {
    Sandbox box;
    IppPrinter printer;
    ASSERT_TRUE(printer.start("office", true)) << printer.error();
    // The section names the printer by its URI. CreateDCA below finds it under the lowercase
    // "office".
    box.write_printers_file("[Office]\nkind = ipp\nuri = " + printer.uri() + "\n");
    auto list = pw_list_printers();
    auto it = std::find_if(list.begin(), list.end(), [](const PW_PRINTER_INFO& p) { return p.name == "Office"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->kind, "ipp");
    EXPECT_TRUE(it->problem.empty()) << it->problem;
    EXPECT_EQ(it->resolution, std::make_pair(600, 600));
    EXPECT_EQ(it->paper, "Letter");
    // The 1.02 mm top margin is 102 in hundredths of a millimetre.
    EXPECT_EQ(it->printable_top, 102);
    EXPECT_TRUE(it->colour);
    HDC dc = CreateDCA("WINSPOOL", "office", nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    ASSERT_TRUE(print_test_document(dc, 1)) << pw_last_print_error();
    DeleteDC(dc);
    EXPECT_EQ(printer.wait_for_documents(1).size(), 1u);
}

TEST(PrintIpp, PrintersFileKeysWinOverWhatTheIppPrinterSays) {
    Sandbox box;
    IppPrinter printer;  // its default paper is Letter, its resolution 600 dpi
    ASSERT_TRUE(printer.start("office", true, "application/pdf")) << printer.error();
    box.write_printers_file("[Office A4]\nkind = ipp\nuri = " + printer.uri() +
                            "\npaper = a4\nresolutions = 300, 600\nresolution = 300\n");
    auto list = pw_list_printers();
    auto it = std::find_if(list.begin(), list.end(), [](const PW_PRINTER_INFO& p) { return p.name == "Office A4"; });
    ASSERT_NE(it, list.end());
    EXPECT_TRUE(it->problem.empty()) << it->problem;
    EXPECT_EQ(it->paper, "A4");
    EXPECT_EQ(it->resolution, std::make_pair(300, 300));
    // What the job options can ask of it.
    EXPECT_NE(std::find(it->media.begin(), it->media.end(), "Legal"), it->media.end());
    EXPECT_EQ(it->sides, std::vector<std::string>{"one-sided"});
    HDC dc = CreateDCA("WINSPOOL", "Office A4", nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << pw_last_print_error();
    // The page is A4 at 300 dpi, and the job asks the printer for A4.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    ASSERT_TRUE(print_test_document(dc, 1)) << pw_last_print_error();
    DeleteDC(dc);
    auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    // A4 may be asked for either in `media` or inside `media-col`, so the search runs over both
    // joined together.
    EXPECT_NE((jobs[0]["media"] + jobs[0]["media-col"]).find("iso_a4_210x297mm"), std::string::npos);
}
