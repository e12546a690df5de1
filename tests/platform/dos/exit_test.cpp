// Exit: hooks last-added first, then the exit handler (in tests it unwinds
// back as a ProgramExit).
#include <gtest/gtest.h>

#include "dos.h"
#include "dos/dos_internal.h"
#include "support/program_exit.h"

namespace {
TEST(DosExit, RunsHooksLastAddedFirstThenEnds) {
    std::vector<int> order;
    platform::addExitHook([&] { order.push_back(1); });
    platform::addExitHook([&] { order.push_back(2); });
    EXPECT_EQ(3, runUntilExit([] { Exit(3); }));
    EXPECT_EQ((std::vector<int>{2, 1}), order);
    EXPECT_EQ(0, runUntilExit([] { Exit(0); }));
    EXPECT_EQ(2u, order.size()) << "hooks run once";
}

TEST(DosExitDeathTest, EndsTheProcessWithTheCode) {
    EXPECT_EXIT(
        {
            platform::setExitHandler(nullptr);
            platform::addExitHook([] { std::fputs("hook ran", stderr); });
            Exit(7);
        },
        testing::ExitedWithCode(7), "hook ran");
}
}  // namespace
