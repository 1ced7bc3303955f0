/*
 * Checks the window layouts chosen for a 960 by 626 panel against desktop sizes, both at start-up
 * and after a display change.
 */
#include <gtest/gtest.h>

#include "app/view_layout.h"

namespace melvaro {
namespace {

constexpr int kPanelW = 960, kPanelH = 626;

TEST(ViewLayout, InitialByDesktopWidth) {
    // On wide desktops the first value follows the spare width: 1920 gives (1920 − 960) / 2 − 4 =
    // 476, and 1366 gives 199.
    struct Case {
        int W, H;
        ViewLayout expected;
    } cases[] = {
        {800, 600, {20, 20, 0, 665, 1016, 720}},       {990, 768, {20, 20, 0, 665, 1016, 708}},
        {1024, 768, {28, 20, 0, 670, 989, 708}}, // strip at (0, 670)
        {1025, 768, {28, 20, 3, 665, 990, 708}}, // 25 pixels left of the panel
        {1920, 1080, {476, 20, 451, 665, 1885, 1020}}, {1366, 767, {199, 20, 174, 665, 1331, 720}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InitialViewLayout(c.W, c.H, kPanelW, kPanelH), c.expected) << c.W << "x" << c.H;
    }
}

TEST(ViewLayout, AfterDisplayChange) {
    EXPECT_EQ(DisplayChangeViewLayout(800, 600, kPanelW, kPanelH),
              (ViewLayout{20, 25, 0, 671, 1016, 720}));
    // Here 1280 gives (1280 − 960) / 2 − 10 = 150, and its height gives 1024 − 60 = 964.
    EXPECT_EQ(DisplayChangeViewLayout(1280, 1024, kPanelW, kPanelH),
              (ViewLayout{150, 25, 125, 671, 1245, 964}));
}

} // namespace
} // namespace melvaro
