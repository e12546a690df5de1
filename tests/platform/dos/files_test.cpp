// Open/Close and "PROGDIR:".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "dos.h"
#include "dos/dos_internal.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/run_binary.h"

namespace {
namespace fs = std::filesystem;

// Gives each test a fresh temporary tree with two program directories, "exe" and "share", and
// points the platform at them. One empty picture exists only in "exe" and another only in "share",
// so the path a lookup returns shows which directory it came from. The tests then check path
// resolution alone, and Open on top of it.
class DosFiles : public testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir();
        fs::create_directories(root / "exe" / "ZelmorData");
        fs::create_directories(root / "share" / "ZelmorData");
        std::FILE* f = std::fopen((root / "share" / "ZelmorData" / "only-installed.png").c_str(), "w");
        std::fclose(f);
        f = std::fopen((root / "exe" / "ZelmorData" / "KAVRO.png").c_str(), "w");
        std::fclose(f);
        platform::setProgramDirectories((root / "exe").string(), (root / "share").string());
    }
    // The directories are a process-wide setting, so they go back to the build directory before
    // other tests run.
    void TearDown() override { platform::setProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR); }
    fs::path root;
};

TEST_F(DosFiles, ProgDirLooksInTheExecutableDirectoryThenTheInstalledOne) {
    EXPECT_EQ((root / "exe" / "ZelmorData" / "KAVRO.png").string(),
              platform::resolveProgramPath("PROGDIR:ZelmorData/KAVRO.png"));
    EXPECT_EQ((root / "share" / "ZelmorData" / "only-installed.png").string(),
              platform::resolveProgramPath("PROGDIR:ZelmorData/only-installed.png"));
    // Found in neither place, the name still resolves to the executable directory, so the caller
    // gets a full path to fail on.
    EXPECT_EQ((root / "exe" / "missing").string(), platform::resolveProgramPath("PROGDIR:missing"));
    EXPECT_EQ("plain/path", platform::resolveProgramPath("plain/path"));
}

TEST_F(DosFiles, OpenReportsAndFails) {
    journal::enable(true);
    BPTR file = Open("PROGDIR:ZelmorData/KAVRO.png", MODE_OLDFILE);
    EXPECT_NE(nullptr, file);
    EXPECT_NE(0, Close(file));
    EXPECT_EQ(nullptr, Open("PROGDIR:ZelmorData/none.png", MODE_OLDFILE));
    EXPECT_EQ(nullptr, Open("PROGDIR:ZelmorData", MODE_OLDFILE)) << "a directory is no file";
    EXPECT_EQ(nullptr, Open("", MODE_OLDFILE));
    // Set only now, so that the same name that opened above fails because of the fault and nothing
    // else.
    faults::set("Open");
    EXPECT_EQ(nullptr, Open("PROGDIR:ZelmorData/KAVRO.png", MODE_OLDFILE));
    const auto lines = journal::lines();
    // Five lines for five Open calls: the successful Close above adds none, and a failed Open is
    // logged too.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("Open(\"PROGDIR:ZelmorData/KAVRO.png\", 1005) -> ok", lines[0]);
    EXPECT_EQ("Open(\"PROGDIR:ZelmorData/none.png\", 1005) -> null", lines[1]);
    EXPECT_EQ("Open(\"PROGDIR:ZelmorData/KAVRO.png\", 1005) -> null", lines[4]);
    EXPECT_EQ(0, Close(nullptr));
}
}  // namespace
