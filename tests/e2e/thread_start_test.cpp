// Threads that cannot start, one at a time, through the real binary: each
// run ends by itself, never by a signal, either with status 1 and one line
// that says which thread could not start, or through its fallback with the
// same picture as without the fault.
#include <gtest/gtest.h>

#include <fstream>

#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
const std::string kNoRoom = "Resource temporarily unavailable";

struct Case {
    const char* thread;  // the thread whose start fails
    std::vector<std::string> args;  // OUT stands for the recording's path
    std::vector<std::string> env;
    int status;
    std::string line;  // in standard error (OUT as above); empty: none expected
};

std::string withOut(std::string text, const std::string& out) {
    const size_t at = text.find("OUT");
    if (at != std::string::npos) text.replace(at, 3, out);
    return text;
}

std::vector<std::string> withOut(const std::vector<std::string>& words, const std::string& out) {
    std::vector<std::string> result;
    for (const std::string& w : words) result.push_back(withOut(w, out));
    return result;
}

TEST(ThreadStart, EachThreadThatCannotStartEndsTheRunInOneLineOrFallsBack) {
    const std::vector<std::string> offline = {"--headless", "--fast", "--demo", "--frames", "6", "--record", "OUT"};
    const std::vector<std::string> live = {"--headless", "--demo", "--frames", "6", "--record", "OUT"};
    const std::vector<Case> cases = {
        {"zelmor player", offline, {}, 1, "zelmor: cannot start the player's thread\n"},
        {"zelmor break", offline, {}, 1, "zelmor: cannot watch for Ctrl-C: " + kNoRoom + "\n"},
        {"zelmor writer",
         offline,
         {},
         1,
         "zelmor: recording to OUT stopped: cannot start the writer's thread: " + kNoRoom + "\n"},
        {"zelmor encoder",
         {"--headless", "--fast", "--demo", "--frames", "6", "--record", "OUT.mp4"},
         {},
         1,
         "zelmor: cannot record to OUT.mp4: cannot start the video encoder's thread: " + kNoRoom + "\n"},
        {"zelmor pcm",
         {"--headless", "--pcm", "/dev/null", "--frames", "6", "--record", "OUT"},
         {},
         1,
         "zelmor: cannot start the PCM reader's thread: " + kNoRoom + "\n"},
        // The timer's requests are completed by the program's task itself.
        {"zelmor timer", live, {}, 0, ""},
        // Large frames are converted on the recorder's task alone.
        {"zelmor rows",
         {"--headless", "--fast", "--demo", "--frames", "6", "-w", "1280", "-h", "800", "--record", "OUT"},
         {},
         0,
         ""},
        // The GL workers: drawn in this process, or on the program's context
        // (Mesa's in worker processes, fed by a thread each).
        {"zelmor gl feed",
         offline,
         {"ZELMOR_GL_WORKERS=2", "ZELMOR_RENDERER=mesa"},
         0,
         "zelmor: cannot start the GL frame worker processes (cannot start a thread: " + kNoRoom + ")"},
        {"zelmor gl", offline, {"ZELMOR_GL_WORKERS=2"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        const std::string dir = makeTempDir();
        const std::string out = dir + "/out.y4m";
        std::vector<std::string> env = headless;
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult plain = c.status == 0 ? runZelmor(withOut(c.args, dir + "/plain.y4m"), env) : RunResult{};
        env.push_back(std::string("ZELMOR_FAULTS=StartThread:") + c.thread);
        const RunResult r = runZelmor(withOut(c.args, out), env);
        EXPECT_FALSE(r.timedOut);
        ASSERT_EQ(c.status, r.exitCode) << r.err;
        if (!c.line.empty()) { EXPECT_NE(std::string::npos, r.err.find(withOut(c.line, out))) << r.err; }
        if (c.status != 0) continue;
        ASSERT_EQ(0, plain.exitCode) << plain.err;
        const Y4mVideo got = parseY4m(readFile(out));
        ASSERT_TRUE(got.valid);
        EXPECT_EQ(6u, got.frames.size());
        // Live frames follow the real clock; offline ones are the same bytes.
        if (c.args != live) { EXPECT_TRUE(readFile(out) == readFile(dir + "/plain.y4m")); }
    }
}

}  // namespace
