// The program's start-up and end: the libraries, the report of each start-up
// failure, the order of the shutdown sequence, and a whole run that quits at
// once. Tests whose suite name ends in Tasks run a test host on a task of its
// own.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_entry.h"
#include "app/settings.h"
#include "clock/frame_timer.h"
#include "display/display_surface.h"
#include "host/test_host.h"
#include "intuition/intuition_internal.h"
#include "support/command_line.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"
#include "support/program_exit.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"

namespace {

const char* const libraryNames[] = {"intuition.library", "graphics.library",      "tinygl.library",
                                    "datatypes.library", "cybergraphics.library", "icon.library"};

bool contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// How often lighting was enabled, on whichever context.
size_t lightingEnables() {
    size_t n = 0;
    for (const std::string& line : journal::linesStartingWith("glEnable("))
        if (contains(line, ", 0xB50)")) ++n;
    return n;
}

// Position of the first journal line starting with `prefix` (and containing
// `part`), or the number of lines when there is none.
size_t firstIndex(const std::string& prefix, const std::string& part = "") {
    const std::vector<std::string> lines = journal::lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0 && contains(lines[i], part)) return i;
    return lines.size();
}
size_t lastIndex(const std::string& prefix, const std::string& part = "") {
    const std::vector<std::string> lines = journal::lines();
    size_t found = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0 && contains(lines[i], part)) found = i;
    return found;
}

// How many messages were put to the host's public port (other PutMsg lines,
// such as the window's timer ticks on a slow run, are not the host's).
size_t putsToHostPort() {
    const std::vector<std::string> found = journal::linesStartingWith("FindPort(");
    if (found.empty()) return 0;
    const std::string port = resultOf(found[0]);
    return journal::linesStartingWith("PutMsg(" + port + ", ").size();
}

// Journal positions of the PutMsg lines that send the host message (the
// 56 bytes of public memory).
std::vector<size_t> hostMessagePuts() {
    const std::vector<std::string> alloc = journal::linesStartingWith("AllocVec(56, 0x10001) -> ");
    if (alloc.empty()) return {};
    const std::string id = alloc[0].substr(alloc[0].rfind(' ') + 1);
    std::vector<size_t> puts;
    const std::vector<std::string> lines = journal::lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("PutMsg(", 0) == 0 && contains(lines[i], ", " + id + ")")) puts.push_back(i);
    return puts;
}

// The names in the CloseLibrary lines, in order.
std::vector<std::string> closedLibraries() {
    std::vector<std::string> names;
    for (const std::string& line : journal::linesStartingWith("CloseLibrary(\"")) {
        const size_t start = line.find('"') + 1;
        names.push_back(line.substr(start, line.find('"', start) - start));
    }
    return names;
}

// Starts the program from a shell with these words after its name. The
// result: the exit code when it ended through the program's end, else
// (returned) 1000 + the entry's result.
int startProgram(std::vector<std::string> words = {}) {
    words.insert(words.begin(), "zelmor");
    CommandLine line(std::move(words));
    LONG result = -1;
    const int code = runUntilExit([&] { result = programMain(line.count(), line.vector.data()); });
    return code == -1 ? 1000 + int(result) : code;
}

// The one requester shown, checked for its title, body and button.
void expectOneRequester(const std::string& escapedText, const std::string& button) {
    const std::vector<std::string> requesters = journal::linesStartingWith("EasyRequestArgs(");
    ASSERT_EQ(1u, requesters.size());
    EXPECT_TRUE(contains(requesters[0], "\"AmigaAMP Plugin\"")) << requesters[0];
    EXPECT_TRUE(contains(requesters[0], "\"" + escapedText + "\"")) << requesters[0];
    EXPECT_TRUE(contains(requesters[0], "\"" + button + "\"")) << requesters[0];
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        journal::enable(true);
    }
    void TearDown() override { faults::clear(); }
};

class LifecycleTasks : public Lifecycle {
protected:
    void TearDown() override {
        host.join();
        Lifecycle::TearDown();
    }
    TestHost host;
};

}  // namespace

TEST_F(Lifecycle, TheLibrariesOpenInOrderWithTheirVersions) {
    ASSERT_EQ(0, openLibraries());
    EXPECT_EQ((std::vector<std::string>{
                  "OpenLibrary(\"intuition.library\", 50) -> ok",
                  "OpenLibrary(\"graphics.library\", 50) -> ok",
                  "OpenLibrary(\"tinygl.library\", 0) -> ok",
                  "OpenLibrary(\"datatypes.library\", 50) -> ok",
                  "OpenLibrary(\"cybergraphics.library\", 50) -> ok",
                  "OpenLibrary(\"icon.library\", 10) -> ok",
              }),
              journal::lines());
    journal::clear();
    closeLibraries();
    EXPECT_EQ((std::vector<std::string>{"datatypes.library", "tinygl.library", "intuition.library",
                                        "cybergraphics.library", "graphics.library", "icon.library"}),
              closedLibraries());
    EXPECT_EQ(nullptr, IntuitionBase);
    EXPECT_EQ(nullptr, IconBase);
    journal::clear();
    closeLibraries();
    EXPECT_TRUE(journal::lines().empty());
}

TEST_F(Lifecycle, EachMissingLibraryEndsTheProgramWithItsLines) {
    for (size_t missing = 0; missing < 6; ++missing) {
        const std::string name = libraryNames[missing];
        SCOPED_TRACE(name);
        journal::clear();
        faults::set("OpenLibrary:" + name);
        EXPECT_EQ(1000, startProgram());  // the entry returned 0
        faults::clear();

        const std::vector<std::string> opened = journal::linesStartingWith("OpenLibrary(");
        ASSERT_EQ(missing + 1, opened.size());  // the later ones are not tried
        for (size_t i = 0; i <= missing; ++i) EXPECT_TRUE(contains(opened[i], libraryNames[i])) << opened[i];
        EXPECT_TRUE(contains(opened.back(), "-> null"));
        EXPECT_EQ(
            (std::vector<std::string>{"VPrintf(\"Cannot open " + name + "!\\n\")", "VPrintf(\"Cannot open libs!\")"}),
            journal::linesStartingWith("VPrintf("));
        // Those opened before it are closed again, in the closing order.
        std::vector<std::string> expectedClosed;
        for (const char* closing : {"datatypes.library", "tinygl.library", "intuition.library", "cybergraphics.library",
                                    "graphics.library", "icon.library"})
            for (size_t i = 0; i < missing; ++i)
                if (std::string(closing) == libraryNames[i]) expectedClosed.push_back(closing);
        EXPECT_EQ(expectedClosed, closedLibraries());
        EXPECT_EQ(0u, journalCount("EasyRequestArgs("));
        EXPECT_EQ(0u, journalCount("Exit("));
    }
}

TEST_F(Lifecycle, TheRequesterHasTheTitleTheTextAndOneButton) {
    showRequester("first line\nsecond line", "Abort");
    expectOneRequester("first line\\nsecond line", "Abort");
}

TEST_F(Lifecycle, ShutdownWithNothingHeldEndsWithExitCodeZero) {
    EXPECT_EQ(0, runUntilExit([] { shutdown(); }));
    EXPECT_EQ(std::vector<std::string>{"Exit(0)"}, journal::lines());
}

TEST_F(Lifecycle, ADisplayFailure) {
    faults::set("OpenWindowTagList");
    EXPECT_EQ(0, startProgram());
    EXPECT_EQ("VPrintf(\"Cannot open any window\\n\")", journal::linesStartingWith("VPrintf(").back());
    expectOneRequester("Plugin initialisation failed!", "Ok");
    // The timer is never opened and the host never looked for.
    EXPECT_EQ(0u, journalCount("OpenDevice("));
    EXPECT_EQ(0u, journalCount("FindPort("));
    EXPECT_EQ(0u, lightingEnables());
    EXPECT_EQ(6u, closedLibraries().size());
    EXPECT_EQ(nullptr, displaySurface.context);
    EXPECT_EQ(std::vector<std::string>{"Exit(0)"}, journal::linesStartingWith("Exit("));
}

TEST_F(Lifecycle, ATimerFailure) {
    faults::set("OpenDevice");
    EXPECT_EQ(0, startProgram());
    expectOneRequester("Cannot initialize timer!", "Ok");
    EXPECT_EQ(0u, journalCount("FindPort("));
    // The window is closed by the shutdown, after the requester.
    EXPECT_LT(firstIndex("EasyRequestArgs("), firstIndex("CloseWindow("));
    EXPECT_EQ(nullptr, displaySurface.window);
    EXPECT_EQ(nullptr, frameTimer.request);
    EXPECT_EQ(0u, lightingEnables());
}

TEST_F(Lifecycle, NoHostPort) {
    EXPECT_EQ(0, startProgram());
    expectOneRequester("Could not find message port!\\nAmigaAMP probably not running.", "Abort");
    EXPECT_EQ(0u, journalCount("AllocSignal("));
    EXPECT_EQ(0u, journalCount("PutMsg("));
    // The display, the timer and the libraries are released.
    EXPECT_EQ(1u, journalCount("CloseWindow("));
    EXPECT_EQ(1u, journalCount("CloseDevice("));
    EXPECT_EQ(6u, closedLibraries().size());
    EXPECT_EQ(0u, lightingEnables());
}

TEST_F(LifecycleTasks, ASignalFailureAfterTheGridIsFilled) {
    host.start();
    faults::set("AllocSignal", 1);
    EXPECT_EQ(0, startProgram());
    expectOneRequester("Signal allocation failure!", "Abort");
    EXPECT_EQ(2u, journalCount("AllocSignal("));
    EXPECT_EQ(1u, journalCount("FreeSignal("));
    ASSERT_EQ(1u, journalCount("FindPort("));
    EXPECT_EQ(0u, putsToHostPort());
    // The rest positions are in place although the signals failed.
    EXPECT_NE(gridMesh.nodes[0][0].position[0], gridMesh.nodes[0][1].position[0]);
    EXPECT_EQ(0u, lightingEnables());
}

TEST_F(LifecycleTasks, ARejectionShowsTheRequesterThenReleases) {
    host.answer = 0;
    host.start();
    EXPECT_EQ(0, startProgram());
    expectOneRequester("Plugin rejected by AmigaAMP!\\nPerhaps there's another one running.", "Abort");
    host.join();
    ASSERT_EQ(2u, host.received.size());
    // The cleared message goes to the host after the requester, and the
    // display goes only after the host's reply.
    const std::vector<size_t> puts = hostMessagePuts();
    ASSERT_EQ(2u, puts.size());
    EXPECT_LT(firstIndex("EasyRequestArgs("), puts[1]);
    EXPECT_LT(puts[1], firstIndex("CloseWindow("));
    EXPECT_EQ(0u, lightingEnables());
}

TEST_F(LifecycleTasks, AnAcceptedRunQuitByBreakReleasesInOrder) {
    host.start();
    // Ctrl-C is already raised when the loop first waits.
    SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
    EXPECT_EQ(0, startProgram({"-w", "320", "-h", "200"}));
    host.join();
    ASSERT_EQ(2u, host.received.size());
    EXPECT_EQ(320, settings.width);
    EXPECT_EQ(0u, journalCount("EasyRequestArgs("));

    // Lighting once, after the host's answer, in this order, on the
    // display's context.
    const std::string c = createdContext();
    ASSERT_NE("", c);
    std::vector<std::string> enables;
    for (const std::string& line : journal::linesStartingWith("glEnable(" + c + ", 0x"))
        if (contains(line, "0xB50") || contains(line, "0x400")) enables.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"glEnable(" + c + ", 0xB50)", "glEnable(" + c + ", 0x4000)",
                                        "glEnable(" + c + ", 0x4001)", "glEnable(" + c + ", 0x4002)",
                                        "glEnable(" + c + ", 0x4003)"}),
              enables);
    EXPECT_EQ(1u, lightingEnables());
    const std::vector<size_t> puts = hostMessagePuts();
    ASSERT_EQ(2u, puts.size());
    EXPECT_LT(puts[0], firstIndex("glEnable(" + c + ", 0xB50)"));
    EXPECT_LT(firstIndex("glEnable(" + c + ", 0x4003)"), puts[1]);

    // The shutdown order: the host, the texture, the display, the timer
    // (after its running period), the libraries, the end.
    const size_t release = puts[1];
    const size_t texture = firstIndex("glDeleteTextures(" + c + ", 1");
    const size_t window = firstIndex("CloseWindow(");
    const size_t timerWait = lastIndex("WaitIO(");
    const size_t timer = firstIndex("CloseDevice(");
    const size_t libraries = firstIndex("CloseLibrary(");
    const size_t end = firstIndex("Exit(0)");
    EXPECT_LT(release, texture);
    EXPECT_LT(texture, window);
    EXPECT_LT(window, timerWait);
    EXPECT_LT(timerWait, timer);
    EXPECT_LT(timer, libraries);
    EXPECT_LT(libraries, end);
    EXPECT_LT(end, journal::lines().size());
    EXPECT_EQ(6u, closedLibraries().size());
}
