// A start of the program that fails, through the real binary: the process
// ends with status 1 (never 0, which scripts would read as a finished run),
// the program's console lines are on standard error, standard output stays
// empty, and nothing is recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/run_binary.h"

namespace {

TEST(FailedStart, EndsWithStatusOneAndItsLinesOnStandardError) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        const char* faults;
        std::string lines;  // the start of standard error
    };
    const std::string window = "Cannot open any window\nAmigaAMP Plugin: Plugin initialisation failed!\n[Ok]\n";
    const std::vector<Case> cases = {
        {"a width of 0", {"-w", "0"}, nullptr, window},
        {"a width without digits", {"-w", "abc"}, nullptr, window},
        {"a window too large for memory",
         {"-w", "16384", "-h", "16384"},
         nullptr,
         "Cannot allocate memory for bitmap!\n" + window},
        {"no GL library", {}, "OpenLibrary:tinygl.library", "Cannot open tinygl.library!\nCannot open libs!"},
        // A name with a colon of its own, then the skip and the count.
        {"no GL library at its first open",
         {},
         "OpenDevice:1:1,OpenLibrary:tinygl.library:0:1",
         "Cannot open tinygl.library!\nCannot open libs!"},
        {"no timer", {}, "OpenDevice", "AmigaAMP Plugin: Cannot initialize timer!\n[Ok]\n"},
        {"no player",
         {"--no-player"},
         nullptr,
         "AmigaAMP Plugin: Could not find message port!\nAmigaAMP probably not running.\n[Abort]\n"},
    };
    for (const Case& c : cases) {
        for (bool recording : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (recording ? ", recording" : ""));
            const std::string out = makeTempDir() + "/out.y4m";
            std::vector<std::string> args = {"--headless", "--fast", "--frames", "3"};
            if (c.words.empty() || c.words[0] != "--no-player") args.push_back("--demo");
            args.insert(args.end(), c.words.begin(), c.words.end());
            if (recording) args.insert(args.end(), {"--record", out});
            std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
            if (c.faults) env.push_back(std::string("ZELMOR_FAULTS=") + c.faults);
            const RunResult r = runZelmor(args, env);
            EXPECT_EQ(1, r.exitCode) << r.err;
            EXPECT_EQ(0u, r.err.find(c.lines)) << r.err;
            EXPECT_EQ("", r.out);
            struct stat st {};
            EXPECT_NE(0, stat(out.c_str(), &st)) << "a recording was made";
        }
    }
}

}  // namespace
