// StrToLong.
#include <gtest/gtest.h>

#include "dos.h"

namespace {
// Runs StrToLong over a table of texts, each with the expected count of characters used, leading
// blanks and sign included, and the expected value. Numbers out of range are clamped to the 32-bit
// limits, but all their digits still count as used.
TEST(DosStrToLong, Table) {
    struct Case {
        const char* text;
        LONG used;
        LONG value;
    } cases[] = {
        {" 12abc", 3, 12},
        {"-7", 2, -7},
        {"+3", 2, 3},
        {"abc", -1, 0},
        {"", -1, 0},
        {"-", -1, 0},
        {"- 5", -1, 0},
        {"\t 42", 4, 42},
        {"0010", 4, 10},
        {"2147483647", 10, 2147483647},
        {"2147483648", 10, 2147483647},
        {"-2147483648", 11, -2147483647 - 1},
        {"99999999999", 11, 2147483647},
        {"-99999999999", 12, -2147483647 - 1},
        {"123456789012345678901234567890", 30, 2147483647},
    };
    for (const auto& c : cases) {
        // Starts from a value no row expects, so a failed conversion must really write its 0.
        LONG value = 12345;
        EXPECT_EQ(c.used, StrToLong(c.text, &value)) << '"' << c.text << '"';
        EXPECT_EQ(c.value, value) << '"' << c.text << '"';
    }
    LONG value = 1;
    EXPECT_EQ(-1, StrToLong(nullptr, &value));
    EXPECT_EQ(0, value);
}
}  // namespace
