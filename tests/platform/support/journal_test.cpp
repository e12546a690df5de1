// The journal and the fault switches.
#include <gtest/gtest.h>

#include <algorithm>

#include "datatypes.h"
#include "dos.h"
#include "exec.h"
#include "icon.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/journal_lines.h"

namespace {
// Exercises the call journal and the named fault switches, both process-wide state that outlasts a
// single call. Lines are gathered only while recording is on and are read back whole or by prefix;
// a fault is armed by name and then consumed by successive hits.
TEST(Journal, RecordsOnlyWhenOn) {
    journal::record("off");
    journal::recordf("off %d", 1);
    EXPECT_TRUE(journal::lines().empty());
    journal::enable(true);
    journal::record("A(1)");
    journal::recordf("B(%d, \"%s\")", 2, std::string(600, 'x').c_str());
    journal::record("A(2)");
    EXPECT_EQ(3u, journal::lines().size());
    // Six characters before the text, 600 of text and two after it make 608.
    EXPECT_EQ(608u, journal::lines()[1].size()) << "long lines are kept whole";
    EXPECT_EQ((std::vector<std::string>{"A(1)", "A(2)"}), journal::linesStartingWith("A("));
    journal::clear();
    EXPECT_TRUE(journal::lines().empty());
}

// A name or path in a line is written the journal's one way (escaped, in
// quotes), so that a line stays one line whatever the text holds.
TEST(Journal, EveryTextInALineIsQuotedTheOneWay) {
    const char* odd = "a\"b\\c\nd";
    const std::string written = "\"a\\\"b\\\\c\\nd\"";
    journal::enable(true);
    // These lookups must fail to give the expected null lines, so FindPort runs before AddPort
    // puts a port of that name on the list.
    EXPECT_EQ(nullptr, Open(odd, MODE_OLDFILE));
    EXPECT_EQ(nullptr, FindPort(odd));
    EXPECT_EQ(nullptr, OpenLibrary(odd, 0));
    EXPECT_EQ(nullptr, NewDTObjectA(const_cast<char*>(odd), nullptr));
    EXPECT_EQ(nullptr, GetDiskObject(odd));
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(nullptr, port);
    std::string name = odd;
    // The port points into this string's buffer, so the string must stay alive and unchanged while
    // the port is listed.
    port->mp_Name = name.data();
    AddPort(port);
    RemPort(port);
    IORequest* request = CreateIORequest(port, sizeof(IORequest));
    EXPECT_NE(0, OpenDevice(odd, 0, request, 0));
    DeleteIORequest(request);
    DeleteMsgPort(port);
    // Turning recording off keeps the lines gathered so far.
    journal::enable(false);
    const std::vector<std::string> expected = {
        "Open(" + written + ", 1005) -> null",     "FindPort(" + written + ") -> null",
        "OpenLibrary(" + written + ", 0) -> null", "NewDTObjectA(" + written + ") -> null",
        "GetDiskObject(" + written + ") -> null",
    };
    for (const std::string& line : expected)
        EXPECT_NE(journal::lines().end(), std::find(journal::lines().begin(), journal::lines().end(), line)) << line;
    size_t quotedNames = 0;
    for (const std::string& line : journal::lines()) {
        EXPECT_EQ(std::string::npos, line.find('\n')) << line;
        // These two lines are matched by prefix and quoted name only; one of each makes the count
        // 2.
        if (line.rfind("AddPort(", 0) == 0 || line.rfind("OpenDevice(", 0) == 0)
            quotedNames += line.find(written) != std::string::npos;
    }
    EXPECT_EQ(2u, quotedNames);
}

TEST(Faults, SkipThenCountThenPass) {
    EXPECT_FALSE(faults::hit("Op"));
    // Skip two, then hit two: calls 1 and 2 pass, 3 and 4 hit, 5 and 6 pass.
    faults::set("Op", 2, 2);
    std::vector<bool> hits;
    for (int i = 0; i < 6; ++i) hits.push_back(faults::hit("Op"));
    EXPECT_EQ((std::vector<bool>{false, false, true, true, false, false}), hits);
    // Without numbers the fault hits from the first call and keeps hitting until cleared.
    faults::set("Other");
    EXPECT_TRUE(faults::hit("Other"));
    EXPECT_TRUE(faults::hit("Other"));
    // Names match whole, so a prefix of an armed name does not hit.
    EXPECT_FALSE(faults::hit("Othe"));
    faults::clear();
    EXPECT_FALSE(faults::hit("Other"));
}
}  // namespace
