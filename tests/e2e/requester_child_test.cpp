// A start-up requester shown in a real window (Xvfb): SDL shows it from a
// child process, which must end with the program however the program ends.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {

TEST(RequesterChild, EndsWithTheProgramWhenTheProgramIsKilledOrStopped) {
    if (kBinaryUnderThreadSanitizer)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program waits for the requester's child";
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start(800, 600));
    for (const char* signal : {"KILL", "TERM"}) {
        SCOPED_TRACE(signal);
        // The requester's window is up: its child is the one that holds it.
        // Then the program is ended, and its child must end too (the test
        // fails at the patience if it never does).
        const std::string script =
            std::string(ZELMOR_BINARY) +
            " --no-player & p=$!\n"
            "until xwininfo -root -tree | grep -q '\"AmigaAMP Plugin\"'; do\n"
            "  kill -0 $p 2>/dev/null || { echo 'the program ended first'; exit 3; }; sleep 0.05\n"
            "done\n"
            "c=$(pgrep -P $p)\n"
            "[ -n \"$c\" ] || { echo 'no requester'; kill -KILL $p; exit 3; }\n"
            "kill -" +
            signal +
            " $p; wait $p\n"
            "while kill -0 $c 2>/dev/null; do sleep 0.05; done\n";
        const RunResult r = runCommand({"sh", "-c", script}, {x.env(), "SDL_AUDIODRIVER=dummy"});
        EXPECT_FALSE(r.timedOut) << "the requester's process outlived the program";
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    }
}

}  // namespace
