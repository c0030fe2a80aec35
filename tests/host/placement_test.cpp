// Where a page goes on the paper: scale, position and turning.
#include "job/placement.h"

#include <gtest/gtest.h>

using namespace lucentra;

// The area is 8 by 10.5 inches. A 4x5 page under Auto prints at actual size and centred: left is
// (8-4)/2 = 2 and top is (10.5-5)/2 = 2.75. Fill takes the larger ratio, 10.5/11, making the page
// 8.11 wide, so left goes negative and the excess is cut evenly at both sides. A 10x3 strip is 10
// wide upright and overruns 8, but turned it is 3x10 and fits. A percent of 1 is raised to
// kMinPageScale.
TEST(Placement, ScaleOrientationAndPositionFollowTheMode) {
    const SheetArea letter{8, 10.5};  // Letter with quarter-inch margins
    // Width binds here: 8/8.5 ≈ 0.941 is below 10.5/11 ≈ 0.955. The page is then 8 wide and about
    // 10.35 tall, so left is 0 and top is about 0.074.
    const double fit_letter = std::min(8 / 8.5, 10.5 / 11);
    struct Case {
        const char* what;
        double w, h;
        ScaleMode mode;
        float percent;
        PagePosition position;
        PageOrientation orientation;
        bool turned;
        double scale, left, top;
    } cases[] = {
        {"small page, auto: actual size, centred", 4, 5, ScaleMode::Auto, 0, PagePosition::Center,
         PageOrientation::Auto, false, 1, 2, 2.75},
        {"Letter page, auto: fitted", 8.5, 11, ScaleMode::Auto, 0, PagePosition::Center, PageOrientation::Auto, false,
         fit_letter, (8 - 8.5 * fit_letter) / 2, (10.5 - 11 * fit_letter) / 2},
        {"Letter page, fill: cropped evenly at the sides", 8.5, 11, ScaleMode::Fill, 0, PagePosition::Center,
         PageOrientation::Auto, false, 10.5 / 11, (8 - 8.5 * 10.5 / 11) / 2, 0},
        {"Letter page, actual: top-left, cut", 8.5, 11, ScaleMode::Actual, 0, PagePosition::TopLeft,
         PageOrientation::Auto, false, 1, 0, 0},
        {"landscape page, auto: turned, larger", 11, 8.5, ScaleMode::Auto, 0, PagePosition::Center,
         PageOrientation::Auto, true, fit_letter, (8 - 8.5 * fit_letter) / 2, (10.5 - 11 * fit_letter) / 2},
        {"landscape page, portrait: upright, smaller", 11, 8.5, ScaleMode::Fit, 0, PagePosition::TopLeft,
         PageOrientation::Portrait, false, 8.0 / 11, 0, 0},
        {"wide strip at actual size: turned, no longer cut", 10, 3, ScaleMode::Actual, 0, PagePosition::TopLeft,
         PageOrientation::Auto, true, 1, 0, 0},
        {"landscape Letter at actual size: cut either way, stays upright", 11, 8.5, ScaleMode::Actual, 0,
         PagePosition::TopLeft, PageOrientation::Auto, false, 1, 0, 0},
        {"small landscape page, auto: fits upright, stays", 5, 4, ScaleMode::Auto, 0, PagePosition::Center,
         PageOrientation::Auto, false, 1, 1.5, 3.25},
        {"portrait page forced landscape", 4, 5, ScaleMode::Percent, 50, PagePosition::TopLeft,
         PageOrientation::Landscape, true, 0.5, 0, 0},
        {"percent below the limit", 4, 5, ScaleMode::Percent, 1, PagePosition::TopLeft, PageOrientation::Auto, false,
         kMinPageScale, 0, 0},
    };
    for (const Case& c : cases) {
        // Width and height are the page's size in inches; left and top place its scaled top-left
        // corner within the area. The 1e-9 tolerance absorbs rounding in the divisions.
        Placement p = place_page(c.w, c.h, letter, c.mode, c.percent, c.position, c.orientation);
        EXPECT_EQ(p.turned, c.turned) << c.what;
        EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.what;
        EXPECT_NEAR(p.left, c.left, 1e-9) << c.what;
        EXPECT_NEAR(p.top, c.top, 1e-9) << c.what;
    }
}

// effective_position picks top-left for Actual and centre for Fit while no position is set, and
// keeps an explicitly set position.
TEST(Placement, TheDestinationPlacesOnlyUpright100PercentTopLeftPages) {
    const SheetArea a4{7.77, 11.19};
    JobSettings settings;
    settings.scale = ScaleMode::Actual;
    EXPECT_EQ(effective_position(settings), PagePosition::TopLeft);
    settings.scale = ScaleMode::Fit;
    EXPECT_EQ(effective_position(settings), PagePosition::Center);
    settings.position = PagePosition::TopLeft;
    EXPECT_EQ(effective_position(settings), PagePosition::TopLeft);

    // Only an Actual, top-left, upright placement counts as the destination's; a centred page or a
    // fitted one does not.
    EXPECT_TRUE(destination_places(
        place_page(8.5, 11, a4, ScaleMode::Actual, 0, PagePosition::TopLeft, PageOrientation::Auto)));
    EXPECT_FALSE(destination_places(
        place_page(8.5, 11, a4, ScaleMode::Actual, 0, PagePosition::Center, PageOrientation::Auto)));
    EXPECT_FALSE(
        destination_places(place_page(8.5, 11, a4, ScaleMode::Fit, 0, PagePosition::TopLeft, PageOrientation::Auto)));
    // An 8.5-inch-wide page at actual size overruns the 7.77-inch area, so it is cropped; fitted,
    // it is not.
    Placement cut = place_page(8.5, 11, a4, ScaleMode::Actual, 0, PagePosition::TopLeft, PageOrientation::Auto);
    EXPECT_TRUE(cut.cropped());
    EXPECT_FALSE(place_page(8.5, 11, a4, ScaleMode::Fit, 0, PagePosition::Center, PageOrientation::Auto).cropped());
}
