// The frame worker processes of an offline render with Mesa's renderer: a
// worker that is killed, or stopped so that it no longer answers, ends the
// render with one line and a failed status, its recording keeps only whole
// frames in order; workers that cannot start leave the frames to the
// program's process; and no worker outlives the program, whether it ends
// normally, by Ctrl-C or is killed itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

const char* const kWorkerArgument = "--zelmor-gl-frame-worker";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A frame worker (running, not a zombie) with this process id.
bool isLiveWorker(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string stat = slurp(dir + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') return false;
    const std::string cmdline = slurp(dir + "/cmdline");
    return cmdline.find(kWorkerArgument) != std::string::npos;
}

// The frame workers whose parent is `parent`.
std::vector<pid_t> workersOf(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && isLiveWorker(pid))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The descriptors of a process, as what they link to.
std::vector<std::string> descriptorsOf(pid_t pid) {
    std::vector<std::string> links;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(dir.c_str());
    if (!fds) return links;
    while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) links.push_back(std::string(e->d_name) + " " + std::string(target, size_t(n)));
    }
    closedir(fds);
    return links;
}

// The endless sound's first `frames` frames: a render of 100000 runs far
// past anything a test waits for. (The demo ends after 32 s of sound, 480
// frames, which a render on two busy cores may reach before a test has seen
// its workers.)
std::vector<std::string> withFrames(size_t frames) {
    std::vector<std::string> words = kEndlessSound;
    words.insert(words.end(), {"--frames", std::to_string(frames)});
    return words;
}

// A long offline render on two worker processes, its standard error in a file.
struct Render {
    std::string dir = makeTempDir();
    std::string video = dir + "/out.y4m";
    std::string errors = dir + "/stderr";
    Child child;

    // 100000 frames of endless sound, or what the sound arguments name;
    // `more` environment.
    explicit Render(std::vector<std::string> sound = withFrames(100000), const std::vector<std::string>& more = {}) {
        sound.insert(sound.begin(), {"--headless", "--fast", "--record", video});
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_GL_WORKERS=2",
                                        "ZELMOR_RENDERER=mesa"};
        env.insert(env.end(), more.begin(), more.end());
        ChildSetup setup;
        setup.errors = errors;
        child = Child(startZelmor(sound, env, setup));
    }
    pid_t pid() const { return child.pid(); }
    // Its two workers, once both run.
    std::vector<pid_t> workers() const {
        std::vector<pid_t> found;
        eventually([&] { return (found = workersOf(pid())).size() == 2; });
        return found;
    }
};

TEST(FrameWorkerProcesses, AWorkerKilledOrStoppedEndsTheRenderWithAnErrorAndWholeFrames) {
    struct Case {
        const char* name;
        int signal;
        const char* said;  // after "GL frame worker process PID "
        const char* why;
        const char* timeout;  // ZELMOR_GL_WORKER_TIMEOUT
    };
    // The stopped worker's time-out is short, but long enough that a
    // worker that is only slow on a loaded machine is not taken for it.
    for (const Case& c : {Case{"killed", SIGKILL, " ended while drawing frame ", "killed by signal 9", "60"},
                          Case{"stopped", SIGSTOP, " did not answer for 10 s at frame ", "it is stopped", "10"}}) {
        SCOPED_TRACE(c.name);
        Render render(withFrames(100000), {std::string("ZELMOR_GL_WORKER_TIMEOUT=") + c.timeout});
        ASSERT_TRUE(render.child.started());
        const std::vector<pid_t> workers = render.workers();
        ASSERT_EQ(workers.size(), 2u) << slurp(render.errors);
        // A worker holds only what it needs: nothing of the recording, and
        // /dev/null for standard input and output.
        for (const std::string& fd : descriptorsOf(workers[0])) {
            EXPECT_EQ(fd.find(render.video), std::string::npos) << fd;
            if (fd[0] == '0' || fd[0] == '1') { EXPECT_TRUE(fd == "0 /dev/null" || fd == "1 /dev/null") << fd; }
        }
        // Some frames are written first.
        ASSERT_TRUE(eventually([&] {
            std::error_code e;
            const uintmax_t size = std::filesystem::file_size(render.video, e);
            return !e && size > 10u * (640 * 480 * 3 / 2 + 6) + 100;
        })) << slurp(render.errors);
        ASSERT_EQ(kill(workers[0], c.signal), 0);
        EXPECT_EQ(render.child.wait().exitCode, 1) << slurp(render.errors);
        const std::string errors = slurp(render.errors);
        EXPECT_NE(errors.find("GL frame worker process " + std::to_string(workers[0]) + c.said), std::string::npos)
            << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
        for (pid_t w : workers) EXPECT_TRUE(eventually([&] { return !isLiveWorker(w); })) << "worker " << w;
        // The recording holds the first frames, whole and without a gap: the
        // same bytes as a render of only those frames on one context.
        const std::string bytes = slurp(render.video);
        const Y4mVideo video = parseY4m(bytes);
        ASSERT_TRUE(video.valid);
        ASSERT_GE(video.frames.size(), 10u);
        EXPECT_LT(video.frames.size(), 100000u);
        const std::string dir = makeTempDir();
        std::vector<std::string> args = {"--headless", "--fast", "--record", dir + "/out.y4m"};
        const std::vector<std::string> sound = withFrames(video.frames.size());
        args.insert(args.end(), sound.begin(), sound.end());
        RunResult r = runZelmor(args, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_GL_WORKERS=0",
                                       "ZELMOR_RENDERER=mesa"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(slurp(dir + "/out.y4m") == bytes);
    }
}

TEST(FrameWorkerProcesses, WorkersThatCannotStartLeaveTheFramesToTheProgramsProcess) {
    const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                               "ZELMOR_RENDERER=mesa"};
    std::string bytes[2], errors;
    for (int run = 0; run < 2; ++run) {
        const std::string path = makeTempDir() + "/out.y4m";
        std::vector<std::string> env = headless;
        env.push_back(run == 0 ? "ZELMOR_GL_WORKERS=0" : "ZELMOR_GL_WORKERS=2");
        if (run == 1) env.push_back("ZELMOR_FAULTS=GLWorkerStart");
        RunResult r = runZelmor({"--headless", "--fast", "--demo", "--frames", "20", "--record", path}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        bytes[run] = readFile(path);
        errors = r.err;
    }
    EXPECT_NE(errors.find("zelmor: cannot start the GL frame worker processes (it was killed by signal 9"),
              std::string::npos)
        << errors;
    EXPECT_GT(bytes[0].size(), 20u * 640 * 480);
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

// Ending normally, by Ctrl-C, and killed itself: the workers end with the
// program.
TEST(FrameWorkerProcesses, NoWorkerOutlivesTheProgram) {
    struct Case {
        const char* name;
        int signal;  // sent once the workers run; 0: the render ends by itself
        int status;  // the exit status; -1: ends by the signal
    };
    for (const Case& c :
         {Case{"normal end", 0, 0}, Case{"Ctrl-C", SIGINT, 128 + SIGINT}, Case{"program killed", SIGKILL, -1}}) {
        SCOPED_TRACE(c.name);
        // The normal end: sound from a FIFO that this test holds open, so
        // the render runs until the workers have been seen and ends at the
        // end of the stream.
        const std::string fifo = makeTempDir() + "/sound.pcm";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        Render render = c.signal ? Render() : Render({"--pcm", fifo});
        ASSERT_TRUE(render.child.started());
        const std::vector<pid_t> workers = render.workers();
        ASSERT_EQ(workers.size(), 2u) << slurp(render.errors);
        if (c.signal) {
            ASSERT_EQ(kill(render.pid(), c.signal), 0);
        } else {
            // A fifth of a second of sound (three frames, less than the
            // FIFO holds, so the write does not wait), then its end, once
            // the program has read it. The workers start before the program
            // opens its sound: a FIFO whose last holder closed it before then
            // would lose the sound, and the program would wait for a writer.
            const std::string sound(44100 / 5 * 4, '\x40');
            EXPECT_EQ(write(writer, sound.data(), sound.size()), ssize_t(sound.size()));
            EXPECT_TRUE(eventually([&] {
                int queued = -1;
                return ioctl(writer, FIONREAD, &queued) == 0 && queued == 0;
            })) << "the program did not read its sound";
        }
        close(writer);
        const ChildEnd end = render.child.wait();
        const int status = end.exitCode, signal = end.signal;
        if (c.signal == SIGINT) {
            // The program takes the break (a render stopped before the end
            // of its sound ends with 128 + the signal's number), or (on a
            // very slow build) the launcher ends the process by it after a
            // second.
            EXPECT_TRUE(status == 128 + SIGINT || signal == SIGINT) << status << " " << signal << slurp(render.errors);
        } else {
            EXPECT_EQ(status, c.status) << slurp(render.errors);
        }
        if (c.status < 0) { EXPECT_EQ(signal, c.signal); }
        if (!c.signal) { EXPECT_EQ(parseY4m(slurp(render.video)).frames.size(), 3u); }
        for (pid_t w : workers) EXPECT_TRUE(eventually([&] { return !isLiveWorker(w); })) << "worker " << w;
    }
}

}  // namespace
