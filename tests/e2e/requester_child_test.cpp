// A start-up requester shown in a real window (Xvfb): SDL shows it from a
// child process, which must end with the program however the program ends.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {

TEST(RequesterChild, EndsWithTheProgramWhenTheProgramIsKilledOrStopped) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start(800, 600));
    for (const char* signal : {"KILL", "TERM"}) {
        SCOPED_TRACE(signal);
        // The requester's window is up: its child is the one that holds it.
        const std::string script = std::string(ZELMOR_BINARY) +
                                   " --no-player & p=$!\n"
                                   "for i in $(seq 600); do\n"
                                   "  xwininfo -root -tree | grep -q '\"AmigaAMP Plugin\"' && break; sleep 0.05\n"
                                   "done\n"
                                   "c=$(pgrep -P $p)\n"
                                   "[ -n \"$c\" ] || { echo 'no requester'; kill -KILL $p; exit 3; }\n"
                                   "kill -" +
                                   signal +
                                   " $p; wait $p\n"
                                   "for i in $(seq 400); do kill -0 $c 2>/dev/null || exit 0; sleep 0.05; done\n"
                                   "echo \"the requester's process $c outlived the program\"; kill -KILL $c; exit 1\n";
        const RunResult r = runCommand({"sh", "-c", script}, {x.env(), "SDL_AUDIODRIVER=dummy"}, 60);
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    }
}

}  // namespace
