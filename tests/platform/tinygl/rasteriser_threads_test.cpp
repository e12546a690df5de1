// The rasteriser's thread count chosen for live runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>

#include "timer.h"
#include "tinygl/rasteriser_threads.h"

namespace {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string chosen() {
    const char* value = std::getenv("LP_NUM_THREADS");
    return value ? value : "unset";
}

TEST(RasteriserThreads, LiveRunsTakeTwoThreadsUnlessTheUserChoseOrTimeIsVirtual) {
    struct Case {
        const char* what;
        const char* userValue;  // null: not set
        bool virtualTime;
        std::string expected;
    } cases[] = {
        {"live", nullptr, false, usableCores() >= 2 ? "2" : "unset"},
        {"the user's own value", "5", false, "5"},
        {"the user's own value, even 0", "0", false, "0"},
        {"offline", nullptr, true, "unset"},
    };
    for (const Case& c : cases) {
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
