// Requesters without a display: on standard error, returning at once.
#include "platform/intuition/headless_fixture.h"
#include "support/journal_lines.h"

namespace {
using IntuitionRequester = HeadlessIntuition;

// Checks what EasyRequestArgs prints, logs and returns when nobody can press a button. Each test
// captures standard error around a call and compares the title, the text and the bracketed
// buttons.
TEST_F(IntuitionRequester, HeadlessRequesterGoesToStandardError) {
    EasyStruct easy{20, 0, "AmigaAMP Plugin", "Could not find message port!\nAmigaAMP probably not running.", "Abort"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, EasyRequestArgs(nullptr, &easy, nullptr, nullptr));
    EXPECT_EQ("AmigaAMP Plugin: Could not find message port!\nAmigaAMP probably not running.\n[Abort]\n",
              testing::internal::GetCapturedStderr());
    // The journal writes the text's line break as a backslash and an n, hence the doubled
    // backslash here.
    EXPECT_EQ((std::vector<std::string>{"EasyRequestArgs(\"AmigaAMP Plugin\", \"Could not find message port!\\n"
                                        "AmigaAMP probably not running.\", \"Abort\")"}),
              journal::lines());
}

TEST_F(IntuitionRequester, FormatsAndSeveralButtons) {
    const char* name = "disk";
    MapAddress(name, 5);
    // Arguments are taken in order: %s reads the mapped address, %ld reads ULONG(-3) back as
    // signed, and %% takes none.
    ULONG args[] = {AddressOf(name), ULONG(-3)};
    EasyStruct easy{20, 0, "Title", "100%% of %s, %ld left", "Retry|Cancel"};
    ULONG idcmp = 77;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, EasyRequestArgs(nullptr, &easy, &idcmp, args)) << "as if the last button were pressed";
    EXPECT_EQ("Title: 100% of disk, -3 left\n[Retry] [Cancel]\n", testing::internal::GetCapturedStderr());
    // The caller's 77 is overwritten with 0.
    EXPECT_EQ(0u, idcmp);
    UnmapAddress(name);

    EasyStruct plain{20, 0, "T", "50% done", "Ok"};  // no arguments: the text as it stands
    testing::internal::CaptureStderr();
    EasyRequestArgs(nullptr, &plain, nullptr, nullptr);
    EXPECT_EQ("T: 50% done\n[Ok]\n", testing::internal::GetCapturedStderr());
    // A null EasyStruct also returns 0.
    EXPECT_EQ(0, EasyRequestArgs(nullptr, nullptr, nullptr, nullptr));
}
}  // namespace
