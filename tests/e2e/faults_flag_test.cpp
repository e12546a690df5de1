// ZELMOR_FAULTS through the real binary: each named fault makes its
// operation fail in the program's run, which then says so and ends as it
// does for that failure. Where the operation is journaled, the journal shows
// the failed call itself, so a fault that fires somewhere else cannot pass
// for it. Faults with tests of their own through the binary: StartThread
// (thread_start_test), RecordingWrite and RecorderMemory
// (failed_recording_test), GLWorkerStart (frame_worker_processes_test).
#include <gtest/gtest.h>

#include <sstream>

#include "support/run_binary.h"

namespace {

struct Case {
    std::string fault;
    std::vector<std::string> words;  // after the common ones
    int status;
    std::string line;  // standard error holds it
    std::string call;  // a journal line starts with it (empty: not journaled)
    std::string result;  // and ends with it
};

bool journalHas(const std::string& journal, const std::string& call, const std::string& result) {
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(call, 0) == 0 && line.size() >= result.size() &&
            line.compare(line.size() - result.size(), result.size(), result) == 0)
            return true;
    return false;
}

TEST(FaultsFlag, EachNamedFaultFailsItsOperationInTheProgramsRun) {
    const std::string noWindow = "Cannot open any window\n";
    const std::string noTimer = "AmigaAMP Plugin: Cannot initialize timer!\n";
    const std::string rejected = "AmigaAMP Plugin: Plugin rejected by AmigaAMP!\n";
    const std::string logo = "PROGDIR:ZelmorData/KAVRO.png";
    std::vector<Case> cases = {
        {"AllocSignal", {}, 1, "AmigaAMP Plugin: Signal allocation failure!\n", "AllocSignal(", " -> -1"},
        // The player's port is the first one made, before the program starts.
        {"CreateMsgPort", {}, 1, "zelmor: cannot create the player's port\n", "", ""},
        {"AllocVec", {}, 1, "Can't allocate buffer\n", "AllocVec(", " -> null"},
        {"CreateIORequest", {}, 1, noTimer, "CreateIORequest(", " -> null"},
        {"OpenDevice", {}, 1, noTimer, "OpenDevice(\"timer.device\", 2)", " -> -1"},
        // The logo is left out; the run goes on.
        {"Open", {}, 0, "Cannot open texture " + logo + "!\n", "Open(\"" + logo + "\"", " -> null"},
        {"NewDTObjectA", {}, 0, "Cannot open picture!\n", "NewDTObjectA(\"" + logo + "\")", " -> null"},
        {"GetDTAttrsA", {}, 0, "Error in datatype\n", "GetDTAttrsA(", " -> 0"},
        {"LockPubScreen", {}, 1, "Cannot find pub screen!\n", "LockPubScreen(", " -> null"},
        {"OpenWindowTagList", {}, 1, noWindow, "OpenWindowTagList(", " -> null"},
        {"OpenScreenTagList", {"-fs"}, 1, noWindow, "OpenScreenTagList(", " -> null"},
        {"BestCModeIDTagList", {"-fs"}, 1, noWindow, "BestCModeIDTagList(", " -> 0xFFFFFFFF"},
        {"AllocBitMap", {}, 1, "Cannot allocate memory for bitmap!\n", "AllocBitMap(", " -> null"},
        {"glCreateContext", {}, 1, "Cannot initialize GL!\n", "glCreateContext(", " -> null"},
        {"glAttachBitMap", {}, 1, "Cannot create context!\n", "glAttachBitMap(", " -> 0"},
        {"PlayerRegister", {}, 1, rejected, "", ""},
        // The answer never comes: the program gives up waiting for it.
        {"PlayerReply", {}, 1, rejected, "WaitPortTimeout(", " -> null"},
    };
    for (const char* library : {"intuition", "graphics", "tinygl", "datatypes", "cybergraphics", "icon"}) {
        const std::string name = std::string(library) + ".library";
        cases.push_back(
            {"OpenLibrary:" + name, {}, 1, "Cannot open " + name + "!\n", "OpenLibrary(\"" + name + "\"", " -> null"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string journal = makeTempDir() + "/journal";
        std::vector<std::string> args = {"--headless", "--fast", "--demo", "--frames", "3"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const RunResult r = runZelmor(args, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                             "ZELMOR_FAULTS=" + c.fault, "ZELMOR_JOURNAL=" + journal});
        EXPECT_EQ(c.status, r.exitCode) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.line)) << r.err;
        if (!c.call.empty()) {
            EXPECT_TRUE(journalHas(readFile(journal), c.call, c.result)) << c.call << "..." << c.result;
        }
    }
}

}  // namespace
