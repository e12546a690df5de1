// Numbers from environment variables: a good value is taken, a bad one is
// named in one line and the fallback used, an unset one is the fallback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/environment.h"

namespace {

// Sets a variable, reads it through the platform's number readers and compares both the result and
// what went to standard error. Capture surrounds the single call, so a message belongs to the
// value just set. The fallbacks, 7 and 9, differ from every accepted value, so they cannot pass
// for a parsed one.
TEST(EnvironmentNumbers, OnlyWholeValuesInTheirRangeAreTaken) {
    struct Case {
        const char* value;  // null: unset
        long got;
        bool said;  // a line on standard error
    };
    // Both bounds are inclusive: 16 is taken, 17 is not. An empty value counts as unset and gives
    // no message. The last value overflows even a 64-bit long.
    for (const Case& c : {Case{nullptr, 7, false}, Case{"", 7, false}, Case{"3", 3, false}, Case{"0", 0, false},
                          Case{"16", 16, false}, Case{"17", 7, true}, Case{"-1", 7, true}, Case{"abc", 7, true},
                          Case{"12x", 7, true}, Case{"99999999999", 7, true}, Case{"99999999999999999999", 7, true}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("ZELMOR_TEST_NUMBER", c.value, 1);
        else
            unsetenv("ZELMOR_TEST_NUMBER");
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.got, platform::environmentNumber("ZELMOR_TEST_NUMBER", 0, 16, 7));
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.said) {
            EXPECT_EQ(std::string("zelmor: ZELMOR_TEST_NUMBER=\"") + c.value +
                          "\" is not a whole number from 0 to 16; it is left unused\n",
                      err);
        } else {
            EXPECT_EQ("", err);
        }
    }
    unsetenv("ZELMOR_TEST_NUMBER");
}

TEST(EnvironmentNumbers, SecondsMayHaveFractionsAndMustBePositive) {
    // Zero is refused here, unlike above, and 1e9 is a valid number but exceeds the 86400 limit.
    // NaN fails every ordered comparison, so a range check must be written to refuse it.
    for (const auto& [value, got] : std::vector<std::pair<const char*, double>>{
             {"0.5", 0.5}, {"60", 60}, {"0", 9}, {"-2", 9}, {"1e9", 9}, {"nan", 9}, {"inf", 9}, {"2s", 9}}) {
        SCOPED_TRACE(value);
        setenv("ZELMOR_TEST_SECONDS", value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(got, platform::environmentSeconds("ZELMOR_TEST_SECONDS", 86400, 9));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got == 9, !err.empty()) << err;
    }
    unsetenv("ZELMOR_TEST_SECONDS");
}

}  // namespace
