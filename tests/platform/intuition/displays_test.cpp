// The display that a full-screen screen follows: the one holding most of
// the program's last window.
#include <gtest/gtest.h>

#include "intuition/displays.h"

namespace {
TEST(Displays, TheDisplayHoldingMostOfTheWindow) {
    // Two side by side, 1920 and 1280 wide, the second lower.
    const std::vector<SDL_Rect> two = {{0, 0, 1920, 1080}, {1920, 200, 1280, 1024}};
    struct Case {
        SDL_Rect window;
        int preferred;
        int expected;
    };
    const Case cases[] = {
        {{10, 20, 640, 480}, 0, 0},  // wholly on the first
        {{2000, 300, 640, 480}, 0, 1},  // wholly on the second
        {{1700, 300, 640, 480}, 0, 1},  // mostly on the second
        {{1500, 300, 640, 480}, 1, 0},  // mostly on the first
        {{1600, 300, 640, 480}, 1, 1},  // half and half: the preferred one
        {{1600, 300, 640, 480}, 0, 0},  {{4000, 300, 640, 480}, 0, 1},  // off every display: the nearest
        {{-900, -900, 640, 480}, 1, 0}, {{10, 20, 640, 480}, 7, 0},  // a preferred display that is gone
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, displays::holding(c.window, two, c.preferred))
            << c.window.x << "," << c.window.y << " preferring " << c.preferred;
    // Displays that overlap (mirrored, or separate screens): the preferred one.
    const std::vector<SDL_Rect> mirrored = {{0, 0, 1024, 768}, {0, 0, 800, 600}};
    EXPECT_EQ(1, displays::holding({10, 20, 320, 200}, mirrored, 1));
    EXPECT_EQ(0, displays::holding({10, 20, 320, 200}, {}, 1));
}
}  // namespace
