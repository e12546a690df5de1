// `cmake --install` puts the executable and its data in place, and the
// installed program finds its logo from any working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/run_binary.h"

namespace {

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(Install, InstalledProgramFindsItsData) {
    std::string prefix = makeTempDir() + "/prefix";
    RunResult install = runCommand({"cmake", "--install", ZELMOR_BUILD_DIR, "--prefix", prefix}, {}, 60);
    ASSERT_EQ(0, install.exitCode) << install.err;
    EXPECT_TRUE(isFile(prefix + "/bin/zelmor"));
    EXPECT_TRUE(isFile(prefix + "/share/zelmor/ZelmorData/KAVRO.png"));
    EXPECT_TRUE(isFile(prefix + "/share/zelmor/zelmor.info"));

    std::string journal = makeTempDir() + "/journal.txt";
    RunResult run = runCommand({"sh", "-c", "cd / && " + prefix + "/bin/zelmor --headless --fast --demo --frames 2"},
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_JOURNAL=" + journal},
                               60);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, readFile(journal).find("Open(\"PROGDIR:ZelmorData/KAVRO.png\", 1005) -> ok"));
}

}  // namespace
