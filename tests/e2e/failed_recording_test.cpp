// Recordings that fail, through the real binary: a full disk, a reader that
// goes away, a picture that cannot be written, a video file on a full disk,
// memory that runs out, and a start that fails before the first frame. Each
// run ends with the failure status and one line giving the reason, and
// keeps what is whole: a video cut back to its last whole frame (a video
// file to its last whole fragment), no half-written picture, and an
// existing file untouched when no frame was ever ready.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
const std::vector<std::string> demo = {"--headless", "--fast", "--demo", "--frames", "40"};
constexpr size_t kFrameBytes = 6 + 640 * 480 * 3 / 2;  // "FRAME\n" and the 4:2:0 planes

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A small file system of its own that fills up, where the machine lets the
// test mount one; unmounted at the end.
struct SmallDisk {
    std::string dir = makeTempDir();
    bool mounted = runCommand({"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", dir}).exitCode == 0;
    ~SmallDisk() {
        if (mounted) runCommand({"umount", dir});
    }
};

// A video holds its header and whole frames only, at least one of them.
void expectWholeFrames(const std::string& video) {
    const size_t header = video.find('\n') + 1;
    ASSERT_GT(header, 0u);
    EXPECT_EQ(0u, (video.size() - header) % kFrameBytes) << video.size() << " bytes";
    EXPECT_GE((video.size() - header) / kFrameBytes, 1u);
    EXPECT_TRUE(parseY4m(video).valid);
}

TEST(FailedRecording, StopsWithTheReasonAndStatus1KeepingWhatIsWhole) {
    struct Case {
        const char* what;
        const char* reason;
        // Runs the binary in `dir`; returns the run and the target as given.
        std::function<RunResult(const std::string& dir, std::string* target)> run;
        std::function<void(const std::string& dir, const std::string& target, const std::string& err)> check;
    };
    SmallDisk disk;  // a real one where it can be mounted, else the fault
    const std::vector<Case> cases = {
        {"full disk in the middle of a frame", "No space left on device",
         [&disk](const std::string&, std::string* target) {
             *target = disk.dir + "/out.y4m";
             std::vector<std::string> env = headless;
             if (!disk.mounted) env.push_back("ZELMOR_FAULTS=RecordingWrite:7");
             return runZelmor(with(demo, {"--record", *target}), env);
         },
         [](const std::string&, const std::string& target, const std::string&) {
             expectWholeFrames(readFile(target));
         }},
        {"full disk under a video file", "No space left on device",
         [](const std::string& dir, std::string* target) {
             *target = dir + "/out.mp4";
             std::vector<std::string> env = with(headless, {"ZELMOR_FAULTS=RecordingWrite:3"});
             return runZelmor(with(demo, {"--record", *target}), env);
         },
         [](const std::string&, const std::string& target, const std::string&) {
             // The fragments written before the failure still play.
             if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) return;
             RunResult probe = runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", target});
             EXPECT_EQ(0, probe.exitCode) << probe.err;
             EXPECT_GE(std::atoi(probe.out.c_str()), 15) << probe.out;
         }},
        {"full disk under a video file", "No space left on device",
         [](const std::string& dir, std::string* target) {
             *target = dir + "/out.mp4";
             std::vector<std::string> env = with(headless, {"ZELMOR_FAULTS=RecordingWrite:3"});
             return runZelmor(with(demo, {"--record", *target}), env);
         },
         nullptr},
        {"reader gone", "Broken pipe",
         [](const std::string&, std::string* target) {
             *target = "-";
             return runCommand({"bash", "-c",
                                std::string(ZELMOR_BINARY) +
                                    " --headless --fast --demo --frames 40 --record - | head -c 100000 >/dev/null; "
                                    "exit ${PIPESTATUS[0]}"},
                               headless);
         },
         nullptr},
        {"memory runs out", "Cannot allocate memory",
         [](const std::string& dir, std::string* target) {
             *target = dir + "/out.y4m";
             std::vector<std::string> env = with(headless, {"ZELMOR_FAULTS=RecorderMemory:3"});
             return runZelmor(with(demo, {"--record", *target}), env);
         },
         [](const std::string& dir, const std::string&, const std::string&) {
             std::string video = readFile(dir + "/out.y4m");
             expectWholeFrames(video);
             EXPECT_EQ(3u, parseY4m(video).frames.size());
         }},
        {"picture cut short", "No space left on device",
         [](const std::string& dir, std::string* target) {
             *target = dir + "/%03d.png";
             std::vector<std::string> env = with(headless, {"ZELMOR_FAULTS=RecordingWrite:40"});
             return runZelmor(with(demo, {"--record", *target}), env);
         },
         [](const std::string& dir, const std::string&, const std::string& err) {
             // The picture named in the message is gone; those before it are whole.
             const size_t at = err.find("cannot write " + dir + "/");
             ASSERT_NE(std::string::npos, at) << err;
             const std::string failed = err.substr(at + 13, dir.size() + 8);
             EXPECT_FALSE(exists(failed)) << failed;
             const int number = std::stoi(failed.substr(dir.size() + 1, 3));
             EXPECT_GE(number, 2);
             char name[16];
             for (int n = 1; n < number; ++n) {
                 std::snprintf(name, sizeof name, "/%03d.png", n);
                 EXPECT_TRUE(readPng(dir + name).valid) << name;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeTempDir(), target;
        RunResult r = c.run(dir, &target);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(1, r.exitCode) << r.err;
        const std::string line = "zelmor: recording to " + target + " stopped: ";
        // One line, and it gives the reason.
        EXPECT_EQ(0u, r.err.find(line)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(std::string(c.reason) + "\n")) << r.err;
        if (c.check) c.check(dir, target, r.err);
    }
}

TEST(FailedRecording, AStartThatFailsLeavesTheTargetUntouched) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // before --record
        int status;
    };
    const std::vector<Case> cases = {
        {"no window can open", {"--headless", "--fast", "--demo", "-w", "0"}, 1},
        {"no sound can be read", {"--headless", "--fast", "--play", "/nonexistent/song.wav"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeTempDir();
        for (const char* name : {"/keep.y4m", "/001.png", "/keep.mp4"})
            std::ofstream(dir + name) << "the user's own bytes";
        for (const char* target : {"/keep.y4m", "/%03d.png", "/keep.mp4"}) {
            RunResult r = runZelmor(with(c.args, {"--record", dir + target}), headless);
            EXPECT_EQ(c.status, r.exitCode) << r.err;
        }
        RunResult toOutput = runZelmor(with(c.args, {"--record", "-"}), headless);
        EXPECT_EQ(c.status, toOutput.exitCode) << toOutput.err;
        EXPECT_EQ("", toOutput.out);
        EXPECT_EQ("the user's own bytes", readFile(dir + "/keep.y4m"));
        EXPECT_EQ("the user's own bytes", readFile(dir + "/001.png"));
        EXPECT_EQ("the user's own bytes", readFile(dir + "/keep.mp4"));
    }
}

TEST(FailedRecording, TheTargetIsCreatedOnlyWhenTheFirstFrameIsReady) {
    // A start that fails after the recorder's own checks passed: nothing is
    // created at all.
    std::string dir = makeTempDir();
    RunResult r = runZelmor({"--headless", "--fast", "--demo", "-w", "0", "--record", dir + "/new.y4m"}, headless);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_FALSE(exists(dir + "/new.y4m"));
    r = runZelmor({"--headless", "--fast", "--demo", "--frames", "2", "--record", dir + "/new.y4m"}, headless);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(2u, parseY4m(readFile(dir + "/new.y4m")).frames.size());
}

}  // namespace

namespace {

TEST(FailedRecording, TheProgramsConsoleLinesStayOutOfAVideoOnStandardOutput) {
    // Without its logo the program prints "Cannot open texture ..." on its
    // console; with the video on standard output that line goes to standard
    // error, and the video stays whole.
    std::string dir = makeTempDir();
    ASSERT_EQ(0, runCommand({"cp", ZELMOR_BINARY, std::string(ZELMOR_BUILD_DIR) + "/zelmor.info", dir}).exitCode);
    RunResult r = runCommand({dir + "/zelmor", "--headless", "--fast", "--demo", "--frames", "3", "--record", "-"},
                             headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Cannot open texture PROGDIR:ZelmorData/KAVRO.png!")) << r.err;
    Y4mVideo video = parseY4m(r.out);
    EXPECT_TRUE(video.valid) << r.out.substr(0, 80);
    EXPECT_EQ(3u, video.frames.size());
    EXPECT_EQ(0u, r.out.find("YUV4MPEG2 "));
}

}  // namespace
