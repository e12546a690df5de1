// VPrintf: formats with 32-bit arguments, standard error and the journal.
#include <gtest/gtest.h>

#include "address_map.h"
#include "dos.h"
#include "support/journal_lines.h"

namespace {
// Checks VPrintf by its text, its return value and its journal lines. Each call made through this
// helper runs with both output streams captured: standard output must stay empty, and what reached
// standard error is returned for comparison. Arguments go in as an array of 32-bit slots, so
// strings are passed as mapped addresses instead of pointers.
std::string printed(const char* format, const void* args, LONG* result = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LONG n = VPrintf(format, args);
    if (result) *result = n;
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    return testing::internal::GetCapturedStderr();
}

TEST(DosVPrintf, PrintsWithoutArguments) {
    journal::enable(true);
    LONG n = 0;
    EXPECT_EQ("Cannot open libs!", printed("Cannot open libs!", nullptr, &n));
    EXPECT_EQ(17, n);
    EXPECT_EQ("100%\n", printed("100%%\n", nullptr));
    // The journal shows the formatted text, with "%%" already reduced to "%" and the newline
    // escaped.
    EXPECT_EQ((std::vector<std::string>{"VPrintf(\"Cannot open libs!\")", "VPrintf(\"100%\\n\")"}), journal::lines());
    EXPECT_EQ(-1, VPrintf(nullptr, nullptr));
}

TEST(DosVPrintf, FormatsThirtyTwoBitArguments) {
    static char name[] = "KAVRO.png";
    // ULONG(-5) wraps to 4294967291, and %ld must read the same 32 bits back as -5.
    const ULONG args[] = {ULONG(-5), 4000000000u, 0xBEEF, MapAddress(name, sizeof name), 7, 'Z'};
    EXPECT_EQ("-5 4000000000 beef KAVRO.png 007 Z|", printed("%ld %lu %lx %s %03d %lc|", args));
    // The last 0 is a string without an address: it prints as empty but is still padded to three
    // blanks.
    const ULONG more[] = {255, 3, 0};
    EXPECT_EQ("FF [  3] [   ]", printed("%X [%3ld] [%3s]", more));
    UnmapAddress(name);
}

TEST(DosVPrintf, WideFieldsAreNeverCutShort) {
    const ULONG args[] = {7, 0xAB, 'q'};
    LONG n = 0;
    const std::string out = printed("[%70d][%-80lx][%100c]", args, &n);
    EXPECT_EQ("[" + std::string(69, ' ') + "7][ab" + std::string(78, ' ') + "][" + std::string(99, ' ') + "q]", out);
    // The three fields with their brackets take 72, 82 and 102 characters, 256 in all.
    EXPECT_EQ(LONG(out.size()), n);
}

TEST(DosVPrintf, AStringArgumentWithoutAnAddressPrintsNothing) {
    const ULONG args[] = {0, 0x7F000000};
    EXPECT_EQ("<><>", printed("<%s><%s>", args));
}

// No arguments are passed, so neither the unknown %q nor the lone % at the end may fetch one.
TEST(DosVPrintf, UnknownConversionsStayAsTheyStand) { EXPECT_EQ("%q %", printed("%q %", nullptr)); }
}  // namespace
