// The "PDF" printer: a valid PDF per document, the same picture as the raster
// printer for the same calls, images kept at their own resolution as stencils and
// gray images, the document name as title, and no file from an aborted document.
#include "print_test_util.h"

using namespace print_test;

namespace {

// Prints the test document on `printer` at 300 dpi; the DC is deleted afterwards.
bool print_on(const char* printer, int pages, const std::string& output) {
    DEVMODEA dm = devmode(300);
    HDC dc = CreateDCA("WINSPOOL", printer, nullptr, &dm);
    if (!dc) return false;
    bool ok = print_test_document(dc, pages, output.c_str());
    DeleteDC(dc);
    return ok;
}

// One "Name:   value" line of pdfinfo's output.
std::string info_field(const std::string& info, const std::string& name) {
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            size_t v = line.find_first_not_of(' ', name.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    }
    return {};
}

// A "PDF" printer DC at 300 dpi with the document `title` started into `pdf`
// (`abort` set before it starts), or null, with nothing left open.
HDC start_pdf(const std::string& pdf, const char* title, ABORTPROC abort = nullptr) {
    DEVMODEA dm = devmode(300);
    HDC dc = CreateDCA("WINSPOOL", "PDF", nullptr, &dm);
    if (!dc) return nullptr;
    if (abort) SetAbortProc(dc, abort);
    DOCINFOA info{sizeof info, title, pdf.c_str(), nullptr, 0};
    if (StartDocA(dc, &info) > 0) return dc;
    DeleteDC(dc);
    return nullptr;
}

}  // namespace

TEST(PrintPdf, TwoPageDocumentIsValidWithTitleAndPageSize) {
    Sandbox box;
    const std::string pdf = box.path("doc.pdf");
    ASSERT_TRUE(print_on("PDF", 2, pdf)) << pw_last_print_error();
    int status = -1;
    std::string check = run("qpdf --check '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << check;
    std::string info = run("pdfinfo '" + pdf + "'");
    EXPECT_EQ(info_field(info, "Title"), "VL Lucentra LT") << info;
    EXPECT_EQ(info_field(info, "Pages"), "2") << info;
    EXPECT_EQ(info_field(info, "Page size"), "612 x 792 pts (letter)") << info;
    EXPECT_EQ(box.files(), std::vector<std::string>{"doc.pdf"}) << "no temporary file is left beside it";
}

TEST(PrintPdf, SameCallsGiveTheRasterPrintersPicture) {
    Sandbox box;
    const std::string pdf = box.path("doc.pdf");
    ASSERT_TRUE(print_on("PDF", 1, pdf)) << pw_last_print_error();
    ASSERT_TRUE(print_on("PNG", 1, box.path("page.png"))) << pw_last_print_error();
    // Without smoothing, so that the viewer's pixels are comparable with ours.
    run("pdftoppm -r 300 -aa no -aaVector no -f 1 -l 1 '" + pdf + "' '" + box.path("render") + "'");
    Picture from_pdf = read_ppm(box.path("render-1.ppm"));
    Picture from_raster = read_png(box.path("page-1.png"));
    ASSERT_EQ(from_pdf.width, 2550);
    ASSERT_EQ(from_pdf.height, 3300);
    ASSERT_EQ(from_raster.width, from_pdf.width);
    ASSERT_EQ(from_raster.height, from_pdf.height);

    // Tolerance: each pixel of the PDF's picture matches (within 48 levels) the
    // raster picture at the same place or one pixel away, since a viewer may put an
    // image or curve edge half a pixel off. Nothing more may differ.
    auto close = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) <= 48 && std::abs(a[1] - b[1]) <= 48 && std::abs(a[2] - b[2]) <= 48;
    };
    long unexplained = 0, inked = 0, moved = 0;
    for (int y = 0; y < from_pdf.height; ++y) {
        for (int x = 0; x < from_pdf.width; ++x) {
            const uint8_t* a = from_pdf.at(x, y);
            const uint8_t* b = from_raster.at(x, y);
            if (b[0] != 255 || b[1] != 255 || b[2] != 255) ++inked;
            if (close(a, b)) continue;
            ++moved;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < from_pdf.width && ny < from_pdf.height &&
                           close(a, from_raster.at(nx, ny));
                }
            }
            if (!near) ++unexplained;
        }
    }
    ASSERT_GT(inked, 100000) << "the page must hold the drawing";
    EXPECT_EQ(unexplained, 0) << moved << " pixels differ, " << unexplained << " of them beyond one pixel";
    EXPECT_LT(moved, inked / 50) << "only edges may move";
    // Spot checks away from edges: the SRCAND bars are black over the colour picture,
    // the gaps between them keep the picture's colour.
    const uint8_t* bar = from_pdf.at(75 + 164 + 2, 75 + 100 + 32 + 60);
    EXPECT_LT(bar[0] + bar[1] + bar[2], 30);
    const uint8_t* gap = from_pdf.at(75 + 164 + 6, 75 + 100 + 32 + 60);
    const uint8_t* gap_ref = from_raster.at(75 + 164 + 6, 75 + 100 + 32 + 60);
    EXPECT_NEAR(gap[0], gap_ref[0], 8);
    EXPECT_NEAR(gap[1], gap_ref[1], 8);
    EXPECT_NEAR(gap[2], gap_ref[2], 8);
}

TEST(PrintPdf, ImagesStayAtTheirOwnResolutionAsStencilAndGray) {
    Sandbox box;
    const std::string pdf = box.path("doc.pdf");
    ASSERT_TRUE(print_on("PDF", 1, pdf)) << pw_last_print_error();
    std::string list = run("pdfimages -list '" + pdf + "'");
    // page num type width height color comp bpc ...
    std::istringstream lines(list);
    std::string line;
    bool stencil = false, gray = false, colour = false;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, width, height, color, comp, bpc;
        f >> page >> num >> type >> width >> height >> color >> comp >> bpc;
        if (type == "stencil" && width == "32" && height == "32" && bpc == "1") stencil = true;
        if (type == "image" && width == "64" && height == "16" && color == "gray" && bpc == "8") gray = true;
        if (type == "image" && width == "64" && height == "48" && color == "rgb") colour = true;
    }
    EXPECT_TRUE(stencil) << list;
    EXPECT_TRUE(gray) << list;
    EXPECT_TRUE(colour) << list;
}

TEST(PrintPdf, SameDocumentGivesTheSameBytes) {
    Sandbox box;
    ASSERT_TRUE(print_on("PDF", 2, box.path("a.pdf")));
    ASSERT_TRUE(print_on("PDF", 2, box.path("b.pdf")));
    std::string a = read_file(box.path("a.pdf")), b = read_file(box.path("b.pdf"));
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "SOURCE_DATE_EPOCH fixes the creation date";
}

TEST(PrintPdf, APageOfManySmallPicturesGivesTheSameBytesEveryTime) {
    // Small pictures go to a worker thread, and the drawing thread compresses
    // some of them itself while it waits: which thread takes which must not
    // change a byte. The pictures are noise of a few kinds, so that a coder
    // keeping anything from one picture to the next would have it to use.
    Sandbox box;
    auto print_grid = [&](const std::string& pdf) {
        HDC dc = start_pdf(pdf, "small pictures");
        if (!dc) return false;
        bool ok = StartPage(dc) > 0;
        const int side = 24, cols = 60, rows = 50;
        Dib tile = make_dib(side, side, 24, {});
        uint32_t seed = 12345;
        for (int i = 0; ok && i < cols * rows; ++i) {
            const int spread = 8 << (i % 4), base = 40 * (i % 5);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < 3 * side; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    tile.row_from_top(y, side)[x] = static_cast<uint8_t>(base + (seed >> 16) % spread);
                }
            ok = StretchDIBits(dc, 40 * (i % cols), 40 * (i / cols), 40, 40, 0, 0, side, side, tile.bits(),
                               tile.info(), DIB_RGB_COLORS, SRCCOPY) > 0;
        }
        ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    };
    ASSERT_TRUE(print_grid(box.path("first.pdf"))) << pw_last_print_error();
    const std::string first = read_file(box.path("first.pdf"));
    EXPECT_GT(first.size(), 3000u * 24 * 24);
    for (int run = 0; run < 4; ++run) {
        ASSERT_TRUE(print_grid(box.path("again.pdf"))) << pw_last_print_error();
        EXPECT_TRUE(read_file(box.path("again.pdf")) == first) << "run " << run + 2;
    }
}

TEST(PrintPdf, AbortedDocumentLeavesNoFileAndKeepsAnOldOne) {
    Sandbox box;
    const std::string pdf = box.path("doc.pdf");
    {
        std::ofstream(pdf) << "the previous print";
    }
    HDC dc = CreateDCA("WINSPOOL", "PDF", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA info{sizeof info, "VL Lucentra LT", pdf.c_str(), nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_TRUE(draw_test_page(dc, 0));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(EndPage(dc), SP_ERROR) << "the document is gone";
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);
    EXPECT_EQ(read_file(pdf), "the previous print");
    EXPECT_EQ(box.files(), std::vector<std::string>{"doc.pdf"});

    // A DC deleted in the middle of a document never completes it either.
    const std::string other = box.path("other.pdf");
    dc = CreateDCA("WINSPOOL", "PDF", nullptr, nullptr);
    DOCINFOA info2{sizeof info2, "VL Lucentra LT", other.c_str(), nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info2), 0);
    ASSERT_GT(StartPage(dc), 0);
    DeleteDC(dc);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(box.files(), std::vector<std::string>{"doc.pdf"});
}

TEST(PrintPdf, OutputGoesToTheHostsOverrideOrTheDocumentName) {
    Sandbox box;
    HDC dc = CreateDCA("WINSPOOL", "PDF", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    // A folder as output: the document's name inside it.
    pw_set_print_output(box.dir().c_str());
    ASSERT_TRUE(print_test_document(dc, 1)) << pw_last_print_error();
    EXPECT_TRUE(fs::exists(box.path("VL Lucentra LT.pdf")));
    pw_set_print_output(box.path("host.pdf").c_str());
    ASSERT_TRUE(print_test_document(dc, 1)) << pw_last_print_error();
    EXPECT_TRUE(fs::exists(box.path("host.pdf")));
    // A folder that does not exist: StartDoc fails and says where.
    pw_set_print_output("/nonexistent-folder/x.pdf");
    DOCINFOA info{sizeof info, "VL Lucentra LT", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &info), SP_ERROR);
    EXPECT_NE(std::string(pw_last_print_error()).find("/nonexistent-folder/x.pdf"), std::string::npos);
    DeleteDC(dc);
}

TEST(PrintPdf, SpoolerCallsOutOfOrderFail) {
    Sandbox box;
    HDC dc = CreateDCA("WINSPOOL", "PDF", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_EQ(AbortDoc(dc), SP_ERROR);
    EXPECT_FALSE(draw_test_page(dc, 0)) << "drawing outside a page fails instead of vanishing";
    const std::string x = box.path("x.pdf");
    DOCINFOA info{sizeof info, "x", x.c_str(), nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info), 0);
    EXPECT_EQ(StartDocA(dc, &info), SP_ERROR) << "one document at a time";
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    // EndDoc inside a page ends the page first.
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(fs::exists(box.path("x.pdf")));
    DeleteDC(dc);
    EXPECT_EQ(StartDocA(nullptr, &info), SP_ERROR);
    EXPECT_EQ(SetAbortProc(nullptr, nullptr), SP_ERROR);
}

TEST(PrintPdf, FirstPicturesOfAPageKeepEveryPixelWhateverCompressesThem) {
    // The first large picture of a page is compressed while StretchDIBits
    // waits: alone when that is quick (flat colour), with a helper started
    // midway when it is not (noise). Each page's picture, drawn one to one,
    // must come back pixel for pixel, and its buffer is refilled before the
    // next page, so a picture still read after its call would show that.
    Sandbox box;
    const std::string pdf = box.path("first.pdf");
    HDC dc = start_pdf(pdf, "first");
    ASSERT_NE(dc, nullptr);
    const int w = 1500, h = 1700;  // 7.6 MB
    Dib picture = make_dib(w, h, 24, {});
    auto fill = [&](int page) {
        uint32_t seed = 7u + static_cast<uint32_t>(page);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = picture.row_from_top(y, h);
            for (int x = 0; x < 3 * w; ++x) {
                seed = seed * 1103515245u + 12345u;
                row[x] = page == 0 ? static_cast<uint8_t>(x % 3 == 1 ? 180 : 40) : static_cast<uint8_t>(seed >> 24);
            }
        }
    };
    std::vector<std::vector<uint8_t>> drawn;
    for (int page = 0; page < 2; ++page) {
        fill(page);
        drawn.emplace_back(picture.block);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, picture.bits(), picture.info(), DIB_RGB_COLORS, SRCCOPY),
                  0);
        fill(page + 5);  // the caller's buffer is its own again
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    // The images themselves, as stored (one a page), not a rendering of them.
    run("pdfimages -png '" + pdf + "' '" + box.path("image") + "'");
    for (int page = 0; page < 2; ++page) {
        char file[32];
        std::snprintf(file, sizeof file, "image-%03d.png", page);
        Picture out = read_png(box.path(file));
        ASSERT_EQ(out.width, w) << "page " << page + 1;
        ASSERT_EQ(out.height, h) << "page " << page + 1;
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = drawn[page].data() + picture.bits_offset + static_cast<size_t>(h - 1 - y) * picture.stride;
            for (int x = 0; x < w; ++x) {
                const uint8_t* got = out.at(x, y);
                if (got[0] != row[3 * x + 2] || got[1] != row[3 * x + 1] || got[2] != row[3 * x]) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "page " << page + 1;
    }
}

TEST(PrintPdf, ManyPicturesKeepTheirOwnPixelsAndOrder) {
    // A grid of small pictures drawn from one buffer that is filled anew for
    // each (so a picture compressed after its call returned would show the
    // next one's colour), more than the worker may hold at once, with a large
    // picture and a black-and-white one drawn over some of them: the later
    // ones must cover the earlier ones, as drawn.
    Sandbox box;
    const std::string pdf = box.path("grid.pdf");
    HDC dc = start_pdf(pdf, "grid");
    ASSERT_NE(dc, nullptr);
    ASSERT_GT(StartPage(dc), 0);
    const int side = 280, cols = 8, rows = 8;  // 230 kB each, 15 MB in all
    auto colour_of = [](int i) { return RGBQUAD{BYTE(40 + 25 * (i % 8)), BYTE(30 * (i / 8 % 8)), BYTE(255 - 3 * i), 0}; };
    Dib tile = make_dib(side, side, 24, {});
    Dib big = make_dib(700, 500, 24, {});  // 1 MB: compressed while drawn
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x) std::memcpy(big.row_from_top(y, 500) + 3 * x, "\x10\xC0\x30", 3);
    Dib bars = bars_dib();
    for (int i = 0; i < cols * rows; ++i) {
        const RGBQUAD c = colour_of(i);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = tile.row_from_top(y, side) + 3 * x;
                p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
            }
        ASSERT_GT(StretchDIBits(dc, 100 + side * (i % cols), 100 + side * (i / cols), side, side, 0, 0, side, side,
                                tile.bits(), tile.info(), DIB_RGB_COLORS, SRCCOPY), 0);
        if (i == 20) {  // over columns 2 to 4 of rows 1 to 3: after tiles 11, 12, 19, 20, before 26 to 28
            ASSERT_GT(StretchDIBits(dc, 700, 580, 700, 500, 0, 0, 700, 500, big.bits(),
                                    big.info(), DIB_RGB_COLORS, SRCCOPY), 0);
        }
        if (i == 40) {  // black bars over tile 9
            ASSERT_GT(StretchDIBits(dc, 100 + side + 40, 100 + side + 40, 128, 128, 0, 0, 32, 32, bars.bits(),
                                    bars.info(), DIB_RGB_COLORS, SRCAND), 0);
        }
    }
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    run("pdftoppm -r 300 -aa no -aaVector no '" + pdf + "' '" + box.path("render") + "'");
    Picture page = read_ppm(box.path("render-1.ppm"));
    ASSERT_EQ(page.width, 2550);
    // Device pixels start at the printable area, a quarter inch in.
    auto expect_colour = [&](int x, int y, int r, int g, int b, const std::string& what) {
        const uint8_t* p = page.at(75 + x, 75 + y);
        EXPECT_NEAR(p[0], r, 2) << what;
        EXPECT_NEAR(p[1], g, 2) << what;
        EXPECT_NEAR(p[2], b, 2) << what;
    };
    auto in_big = [](int x, int y) { return x >= 700 && x < 1400 && y >= 580 && y < 1080; };
    for (int i = 0; i < cols * rows; ++i) {
        const RGBQUAD c = colour_of(i);
        // Near a corner of each tile: the large picture's colour where it was
        // drawn over the tile, else the tile's.
        const int x = 100 + side * (i % cols) + 10, y = 100 + side * (i / cols) + side - 10;
        if (in_big(x, y) && i <= 20)
            expect_colour(x, y, 0x30, 0xC0, 0x10, "the large picture over tile " + std::to_string(i));
        else
            expect_colour(x, y, c.rgbRed, c.rgbGreen, c.rgbBlue, "tile " + std::to_string(i));
    }
    const RGBQUAD t27 = colour_of(27);
    expect_colour(1000, 1000, t27.rgbRed, t27.rgbGreen, t27.rgbBlue, "tile 27 over the large picture");
    expect_colour(100 + side + 40 + 1, 100 + side + 100, 0, 0, 0, "black bar over tile 9");
}

namespace {

int band_calls = 0, band_refuse_at = -1;
BOOL band_abort_proc(HDC, int) { return ++band_calls != band_refuse_at || band_refuse_at < 0 ? TRUE : FALSE; }

// A page drawn as a destination draws a scan: bands of half a megabyte and
// more, each from the same buffer filled anew (so that a band compressed
// after its call returned, from the caller's memory, would show the next
// band's colour), with a small picture and a black-and-white one drawn between
// two bands. False when a call failed.
bool print_bands(const std::string& pdf, int refuse_at = -1) {
    band_calls = 0;
    band_refuse_at = refuse_at;
    HDC dc = start_pdf(pdf, "bands", band_abort_proc);
    if (!dc) return false;
    bool ok = StartPage(dc) > 0;
    const int width = 1500, height = 160;  // 720 kB a band
    Dib band = make_dib(width, height, 24, {});
    Dib colour = colour_dib(), bars = bars_dib();
    uint32_t seed = 99;
    for (int b = 0; ok && b < 8; ++b) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                uint8_t* p = band.row_from_top(y, height) + 3 * x;
                // Band b's colour, with a little noise for the coder to work on.
                p[0] = static_cast<uint8_t>(20 * b + (seed >> 30));
                p[1] = static_cast<uint8_t>(200 - 20 * b);
                p[2] = static_cast<uint8_t>(b % 2 ? 220 : 40);
            }
        ok = StretchDIBits(dc, 100, 100 + height * b, width, height, 0, 0, width, height, band.bits(), band.info(),
                           DIB_RGB_COLORS, SRCCOPY) > 0;
        if (ok && b == 3) {
            ok = StretchDIBits(dc, 200, 100 + height * 3 + 20, 64, 48, 0, 0, 64, 48, colour.bits(), colour.info(),
                               DIB_RGB_COLORS, SRCCOPY) > 0 &&
                 StretchDIBits(dc, 400, 100 + height * 3 + 20, 128, 128, 0, 0, 32, 32, bars.bits(), bars.info(),
                               DIB_RGB_COLORS, SRCAND) > 0;
        }
    }
    ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
    DeleteDC(dc);
    return ok;
}

}  // namespace

TEST(PrintPdf, BandsDrawnFromOneBufferKeepTheirOwnPixelsAndBytes) {
    Sandbox box;
    ASSERT_TRUE(print_bands(box.path("bands.pdf"))) << pw_last_print_error();
    run("pdftoppm -r 300 -aa no -aaVector no '" + box.path("bands.pdf") + "' '" + box.path("render") + "'");
    Picture page = read_ppm(box.path("render-1.ppm"));
    ASSERT_EQ(page.width, 2550);
    // Device pixels start at the printable area, a quarter inch in.
    for (int b = 0; b < 8; ++b) {
        const uint8_t* p = page.at(75 + 1000, 75 + 100 + 160 * b + 80);
        EXPECT_NEAR(p[0], b % 2 ? 220 : 40, 2) << "band " << b;
        EXPECT_NEAR(p[1], 200 - 20 * b, 2) << "band " << b;
        EXPECT_NEAR(p[2], 20 * b + 1, 3) << "band " << b;
    }
    // The small picture and the bars were drawn over band 3, after it.
    const uint8_t* small = page.at(75 + 200 + 5, 75 + 100 + 480 + 20 + 5);  // its red corner
    EXPECT_GT(small[0], 200);
    EXPECT_LT(small[1], 20);
    const uint8_t* bar = page.at(75 + 400 + 2, 75 + 100 + 480 + 20 + 60);
    EXPECT_LT(bar[0] + bar[1] + bar[2], 30) << "black bar over band 3";
    // Whichever thread compressed which chunk, the same bytes.
    const std::string first = read_file(box.path("bands.pdf"));
    for (int again = 0; again < 3; ++again) {
        ASSERT_TRUE(print_bands(box.path("again.pdf"))) << pw_last_print_error();
        EXPECT_TRUE(read_file(box.path("again.pdf")) == first) << "run " << again + 2;
    }
}

TEST(PrintPdf, BandsCancelledWhileCompressedLeaveNoFile) {
    // The abort procedure says stop at each of its first calls in turn: at a
    // band, while the device waits for a band's compression, at the page's end.
    Sandbox box;
    for (int refuse_at = 1; refuse_at <= 12; ++refuse_at) {
        EXPECT_FALSE(print_bands(box.path("cancelled.pdf"), refuse_at)) << "refused at call " << refuse_at;
        EXPECT_TRUE(box.files().empty()) << "refused at call " << refuse_at;
    }
    EXPECT_TRUE(print_bands(box.path("whole.pdf"))) << pw_last_print_error();
}
