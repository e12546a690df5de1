// A sound server with no output and no input at all, through the real
// binary: SDL's driver for it is never started there, so each run ends by
// itself in one line instead of crashing.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/sound_server.h"

namespace {

TEST(SoundServerWithoutDevices, PlaysSilentlyOrSaysThereIsNoSourceInOneLine) {
    PulseServer server(makeTempDir(), PulseServer::Devices::None);
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--headless", "--demo", "--frames", "5"},
         0,
         "zelmor: no audio output (the sound server has no output and no input); playing silently\n"},
        {{"--headless", "--capture", "--frames", "5"}, 2, "zelmor: no capture source: the sound server has no input\n"},
        {{"--list-devices"}, 0, "zelmor: no audio (the sound server has no output and no input)\n"},
    };
    std::vector<std::string> env = server.environment();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = runZelmor(c.args, env);
        EXPECT_EQ(c.status, r.exitCode) << r.err;
        EXPECT_EQ(c.line, r.err);
    }
}

}  // namespace
