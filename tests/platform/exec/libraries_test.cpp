// OpenLibrary: the offered table, versions, backend probes and faults.
#include <gtest/gtest.h>

#include "exec.h"
#include "exec/exec_internal.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
// Covers which libraries OpenLibrary hands out: by exact, case-sensitive name and highest version,
// then by a registered probe, then under a fault set for one name. Each base that opens in the
// table is closed again, which keeps the open counts level for the count check in the last test.
TEST(ExecLibraries, OpensWhatIsOfferedAtOrBelowItsVersion) {
    journal::enable(true);
    struct Case {
        const char* name;
        ULONG version;
        bool opens;
    } cases[] = {
        {"dos.library", 51, true},
        {"intuition.library", 50, true},
        {"graphics.library", 0, true},
        {"tinygl.library", 20, true},
        {"tinygl.library", 21, false},
        {"datatypes.library", 51, true},
        {"cybergraphics.library", 52, false},
        {"icon.library", 51, true},
        {"unknown.library", 0, false},
        {"Intuition.library", 0, false},
    };
    for (const auto& c : cases) {
        Library* base = OpenLibrary(c.name, c.version);
        EXPECT_EQ(c.opens, base != nullptr) << c.name << " " << c.version;
        if (base) {
            EXPECT_STREQ(c.name, base->lib_Name);
            CloseLibrary(base);
        }
    }
    const auto lines = journal::lines();
    // A successful open leaves two lines, open and close, and a refused one leaves a single line.
    // Four successes fill 0 to 7, so the refused tinygl.library 21 is at 8.
    EXPECT_EQ("OpenLibrary(\"intuition.library\", 50) -> ok", lines.at(2));
    EXPECT_EQ("CloseLibrary(\"intuition.library\")", lines.at(3));
    EXPECT_EQ("OpenLibrary(\"tinygl.library\", 21) -> null", lines.at(8));
}

int probeCalls = 0;
TEST(ExecLibraries, AProbeThatAnswersFalseKeepsTheLibraryClosedAndRunsOnce) {
    // The counter outlives the test, so a repeated run has to reset it.
    probeCalls = 0;
    platform::registerLibraryProbe("tinygl.library", [] {
        ++probeCalls;
        return false;
    });
    EXPECT_EQ(nullptr, OpenLibrary("tinygl.library", 20));
    EXPECT_EQ(nullptr, OpenLibrary("tinygl.library", 0));
    // Two opens but one call: the first answer is remembered, also for a different version.
    EXPECT_EQ(1, probeCalls);
    platform::registerLibraryProbe("graphics.library", [] { return true; });
    EXPECT_NE(nullptr, OpenLibrary("graphics.library", 51));
}

TEST(ExecLibraries, FaultNamesTheLibrary) {
    faults::set("OpenLibrary:datatypes.library");
    EXPECT_EQ(nullptr, OpenLibrary("datatypes.library", 51));
    Library* dos = OpenLibrary("dos.library", 51);
    EXPECT_NE(nullptr, dos);
    // Expects 1, so it relies on earlier opens of dos.library having been closed.
    EXPECT_EQ(1, dos->lib_OpenCnt);
    CloseLibrary(dos);
    EXPECT_EQ(0, dos->lib_OpenCnt);
    CloseLibrary(nullptr);
}
}  // namespace
