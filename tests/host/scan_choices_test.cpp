// The scanning front's own decisions: SANE's line formats to 8-bit rows, the
// words for sources and modes, the resolution chosen from what a scanner
// offers, and scan areas.
#include <gtest/gtest.h>

#include "scan/sane_lines.h"
#include "scan/scan_choices.h"

using namespace lucentra::scan;

TEST(SaneLines, EveryDepthBecomesEightBitSamples) {
    // 1-bit gray: a set bit is black, most significant bit first; padding bits ignored.
    const uint8_t bits[] = {0b10100000, 0b1'0000000};
    uint8_t gray[9];
    line_to_8bit(bits, 9, 1, 1, true, gray);
    EXPECT_EQ(std::vector<uint8_t>(gray, gray + 9), (std::vector<uint8_t>{0, 255, 0, 255, 255, 255, 255, 255, 0}));
    // 1-bit colour: a set bit is the channel at full intensity.
    const uint8_t rgb_bits[] = {0b10011000};
    uint8_t rgb[6];
    line_to_8bit(rgb_bits, 2, 3, 1, false, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0}));
    // 16-bit: the machine's byte order, rounded to the nearest of 256 levels.
    const uint16_t deep[] = {0, 0xFFFF, 0x8080, 0x5555, 0x0080, 0x0081};
    uint8_t reduced[6];
    line_to_8bit(reinterpret_cast<const uint8_t*>(deep), 6, 1, 16, true, reduced);
    EXPECT_EQ(std::vector<uint8_t>(reduced, reduced + 6), (std::vector<uint8_t>{0, 255, 128, 85, 0, 1}));
}

TEST(SaneLines, ThreePassFramesNameTheirChannel) {
    EXPECT_EQ(frame_channel(SANE_FRAME_RED), 0);
    EXPECT_EQ(frame_channel(SANE_FRAME_GREEN), 1);
    EXPECT_EQ(frame_channel(SANE_FRAME_BLUE), 2);
    EXPECT_EQ(frame_channel(SANE_FRAME_RGB), -1);
    EXPECT_EQ(frame_channels(SANE_FRAME_RGB), 3);
    EXPECT_EQ(frame_channels(SANE_FRAME_GRAY), 1);
}

TEST(ScanChoices, ScannersNamesForSourcesAndModes) {
    struct Case {
        const char* name;
        std::string source, mode;
    };
    for (const Case& c : {Case{"Flatbed", "flatbed", ""}, Case{"Automatic Document Feeder", "adf", ""},
                          Case{"ADF Front", "adf", ""}, Case{"ADF Duplex", "adf-duplex", ""},
                          Case{"Duplex", "adf-duplex", ""}, Case{"Color", "", "color"}, Case{"Colour", "", "color"},
                          Case{"Gray", "", "gray"}, Case{"Grayscale", "", "gray"}, Case{"Lineart", "", "lineart"},
                          Case{"Black & White", "", "lineart"}, Case{"Halftone", "", ""}}) {
        EXPECT_EQ(source_keyword(c.name), c.source) << c.name;
        EXPECT_EQ(mode_keyword(c.name), c.mode) << c.name;
    }
    EXPECT_EQ(name_for({"Flatbed", "ADF Front", "ADF Duplex"}, "adf", source_keyword).value_or(""), "ADF Front");
    EXPECT_FALSE(name_for({"Flatbed"}, "adf-duplex", source_keyword));
}

// Never above the scanner's maximum; otherwise rounded up onto its steps, so
// the store shrinks a little rather than enlarges.
TEST(ScanChoices, ResolutionRoundsUpWithinWhatTheScannerOffers) {
    const NumberRange range{50, 1200, 25};
    EXPECT_EQ(choose_resolution(600, range, {}), 600);
    EXPECT_EQ(choose_resolution(204, range, {}), 225);
    EXPECT_EQ(choose_resolution(557.3, range, {}), 575);
    EXPECT_EQ(choose_resolution(2400, range, {}), 1200);
    EXPECT_EQ(choose_resolution(10, range, {}), 50);
    EXPECT_EQ(choose_resolution(1190, NumberRange{50, 1190, 100}, {}), 1150);  // the last step below the maximum
    const std::vector<double> list = {75, 150, 300, 600};
    EXPECT_EQ(choose_resolution(204, NumberRange{75, 600, 0}, list), 300);
    EXPECT_EQ(choose_resolution(300, NumberRange{75, 600, 0}, list), 300);
    EXPECT_EQ(choose_resolution(1200, NumberRange{75, 600, 0}, list), 600);
}

TEST(ScanChoices, AreasBySizeAndByPaperName) {
    auto near = [](std::optional<std::pair<double, double>> a, double w, double h) {
        return a && std::abs(a->first - w) < 0.05 && std::abs(a->second - h) < 0.05;
    };
    EXPECT_TRUE(near(parse_area("210x297"), 210, 297));
    EXPECT_TRUE(near(parse_area("210x297mm"), 210, 297));
    EXPECT_TRUE(near(parse_area("21x29.7cm"), 210, 297));
    EXPECT_TRUE(near(parse_area("8.5x11in"), 215.9, 279.4));
    EXPECT_TRUE(near(parse_area("letter"), 215.9, 279.4));
    EXPECT_TRUE(near(parse_area("A4"), 210, 297));
    for (const char* bad : {"", "x", "210x", "x297", "210x297ft", "0x10", "-5x10", "letterish", "210*297"})
        EXPECT_FALSE(parse_area(bad)) << bad;
}
