// The journal and the fault switches.
#include <gtest/gtest.h>

#include "support/faults.h"
#include "support/journal.h"

namespace {
TEST(Journal, RecordsOnlyWhenOn) {
    journal::record("off");
    journal::recordf("off %d", 1);
    EXPECT_TRUE(journal::lines().empty());
    journal::enable(true);
    journal::record("A(1)");
    journal::recordf("B(%d, \"%s\")", 2, std::string(600, 'x').c_str());
    journal::record("A(2)");
    EXPECT_EQ(3u, journal::lines().size());
    EXPECT_EQ(608u, journal::lines()[1].size()) << "long lines are kept whole";
    EXPECT_EQ((std::vector<std::string>{"A(1)", "A(2)"}), journal::linesStartingWith("A("));
    journal::clear();
    EXPECT_TRUE(journal::lines().empty());
}

TEST(Faults, SkipThenCountThenPass) {
    EXPECT_FALSE(faults::hit("Op"));
    faults::set("Op", 2, 2);
    std::vector<bool> hits;
    for (int i = 0; i < 6; ++i) hits.push_back(faults::hit("Op"));
    EXPECT_EQ((std::vector<bool>{false, false, true, true, false, false}), hits);
    faults::set("Other");
    EXPECT_TRUE(faults::hit("Other"));
    EXPECT_TRUE(faults::hit("Other"));
    EXPECT_FALSE(faults::hit("Othe"));
    faults::clear();
    EXPECT_FALSE(faults::hit("Other"));
}
}  // namespace
