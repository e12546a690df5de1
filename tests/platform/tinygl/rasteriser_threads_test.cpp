// The rasteriser's thread count chosen for live runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "timer.h"
#include "tinygl/rasteriser_threads.h"

namespace {

// Each case puts LP_NUM_THREADS and virtual time into a known state, runs chooseRasteriserThreads,
// then reads its decision back from the environment.
std::string chosen() {
    const char* value = std::getenv("LP_NUM_THREADS");
    // A std::string must not be built from null, so a missing variable gets a word of its own,
    // distinct from "0".
    return value ? value : "unset";
}

TEST(RasteriserThreads, LiveRunsDrawWithoutThreadsUnlessTheUserChoseOrTimeIsVirtual) {
    struct Case {
        const char* what;
        const char* userValue;  // null: not set
        bool virtualTime;
        std::string expected;
    } cases[] = {
        {"live", nullptr, false, "0"},
        {"the user's own value", "5", false, "5"},
        {"the user's own value, even 0", "0", false, "0"},
        {"offline", nullptr, true, "unset"},
    };
    for (const Case& c : cases) {
        // The environment outlives each case: "0" from the third would otherwise still be set when
        // "offline" starts.
        if (c.userValue)
            setenv("LP_NUM_THREADS", c.userValue, 1);
        else
            unsetenv("LP_NUM_THREADS");
        SetVirtualTime(c.virtualTime);
        chooseRasteriserThreads();
        EXPECT_EQ(c.expected, chosen()) << c.what;
    }
    SetVirtualTime(false);
    unsetenv("LP_NUM_THREADS");
}

}  // namespace
