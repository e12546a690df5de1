// The frame worker processes of an offline render: a worker that is killed,
// or stopped so that it no longer answers, ends the render with one line and
// a failed status, its recording keeps only whole frames in order; workers
// that cannot start leave the frames to
// the program's process; and no worker outlives the program, whether it
// ends normally, by Ctrl-C or is killed itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace {

const char* const kWorkerArgument = "--zelmor-gl-frame-worker";

// Waits for `done` with a generous limit; true when it came.
bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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

// A long offline render on two worker processes, its standard error in a file.
struct Render {
    pid_t pid = -1;
    std::string dir = makeTempDir();
    std::string video = dir + "/out.y4m";
    std::string errors = dir + "/stderr";

    explicit Render(const std::string& frames, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {ZELMOR_BINARY, "--headless", "--fast",   "--demo",
                                         "--frames",    frames,       "--record", video};
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_GL_WORKERS=2"};
        env.insert(env.end(), more.begin(), more.end());
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ZELMOR_GL_WORKER", 16) != 0) env.push_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Render() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Its two workers, once both run.
    std::vector<pid_t> workers() const {
        std::vector<pid_t> found;
        waitFor([&] { return (found = workersOf(pid)).size() == 2; });
        return found;
    }
    // The exit status, or -1 when it did not end within the limit or by a
    // signal.
    int wait(int* signal = nullptr) {
        int status = 0;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        pid = -1;
        if (signal) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(FrameWorkerProcesses, AWorkerKilledOrStoppedEndsTheRenderWithAnErrorAndWholeFrames) {
    struct Case {
        const char* name;
        int signal;
        const char* said;  // after "GL frame worker process PID "
        const char* why;
    };
    for (const Case& c : {Case{"killed", SIGKILL, " ended while drawing frame ", "killed by signal 9"},
                          Case{"stopped", SIGSTOP, " did not answer for 3 s at frame ", "it is stopped"}}) {
        SCOPED_TRACE(c.name);
        Render render("100000", {"ZELMOR_GL_WORKER_TIMEOUT=3"});
        ASSERT_GT(render.pid, 0);
        const std::vector<pid_t> workers = render.workers();
        ASSERT_EQ(workers.size(), 2u) << slurp(render.errors);
        // A worker holds only what it needs: nothing of the recording, and
        // /dev/null for standard input and output.
        for (const std::string& fd : descriptorsOf(workers[0])) {
            EXPECT_EQ(fd.find(render.video), std::string::npos) << fd;
            if (fd[0] == '0' || fd[0] == '1') { EXPECT_TRUE(fd == "0 /dev/null" || fd == "1 /dev/null") << fd; }
        }
        // Some frames are written first.
        ASSERT_TRUE(waitFor([&] {
            std::error_code e;
            const uintmax_t size = std::filesystem::file_size(render.video, e);
            return !e && size > 10u * (640 * 480 * 3 / 2 + 6) + 100;
        })) << slurp(render.errors);
        ASSERT_EQ(kill(workers[0], c.signal), 0);
        EXPECT_EQ(render.wait(), 1) << slurp(render.errors);
        const std::string errors = slurp(render.errors);
        EXPECT_NE(errors.find("GL frame worker process " + std::to_string(workers[0]) + c.said), std::string::npos)
            << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
        for (pid_t w : workers) EXPECT_TRUE(waitFor([&] { return !isLiveWorker(w); })) << "worker " << w;
        // The recording holds the first frames, whole and without a gap: the
        // same bytes as a render of only those frames on one context.
        const std::string bytes = slurp(render.video);
        const Y4mVideo video = parseY4m(bytes);
        ASSERT_TRUE(video.valid);
        ASSERT_GE(video.frames.size(), 10u);
        EXPECT_LT(video.frames.size(), 100000u);
        const std::string dir = makeTempDir();
        RunResult r = runZelmor({"--headless", "--fast", "--demo", "--frames", std::to_string(video.frames.size()),
                                 "--record", dir + "/out.y4m"},
                                {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ZELMOR_GL_WORKERS=0"}, 120);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(slurp(dir + "/out.y4m") == bytes);
    }
}

TEST(FrameWorkerProcesses, WorkersThatCannotStartLeaveTheFramesToTheProgramsProcess) {
    const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    std::string bytes[2], errors;
    for (int run = 0; run < 2; ++run) {
        const std::string path = makeTempDir() + "/out.y4m";
        std::vector<std::string> env = headless;
        env.push_back(run == 0 ? "ZELMOR_GL_WORKERS=0" : "ZELMOR_GL_WORKERS=2");
        if (run == 1) env.push_back("ZELMOR_FAULTS=GLWorkerStart");
        RunResult r = runZelmor({"--headless", "--fast", "--demo", "--frames", "20", "--record", path}, env, 120);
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
        const char* frames;
        int signal;  // sent once the workers run; 0: the render ends by itself
        int status;  // the exit status; -1: ends by the signal
    };
    for (const Case& c : {Case{"normal end", "300", 0, 0}, Case{"Ctrl-C", "100000", SIGINT, 0},
                          Case{"program killed", "100000", SIGKILL, -1}}) {
        SCOPED_TRACE(c.name);
        Render render(c.frames);
        ASSERT_GT(render.pid, 0);
        const std::vector<pid_t> workers = render.workers();
        ASSERT_EQ(workers.size(), 2u) << slurp(render.errors);
        if (c.signal) { ASSERT_EQ(kill(render.pid, c.signal), 0); }
        int signal = 0;
        const int status = render.wait(&signal);
        if (c.signal == SIGINT) {
            // The program takes the break, or (on a very slow build) the
            // launcher ends the process by it after a second.
            EXPECT_TRUE(status == 0 || signal == SIGINT) << status << " " << signal << slurp(render.errors);
        } else {
            EXPECT_EQ(status, c.status) << slurp(render.errors);
        }
        if (c.status < 0) { EXPECT_EQ(signal, c.signal); }
        for (pid_t w : workers) EXPECT_TRUE(waitFor([&] { return !isLiveWorker(w); })) << "worker " << w;
    }
}

}  // namespace
