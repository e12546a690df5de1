#include "support/run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// The name of a NAME=VALUE entry.
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }
}  // namespace

RunResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, double timeoutSeconds) {
    RunResult result;
    // Everything the child needs is built before the fork: the test process
    // may have other threads, and the child must not allocate.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Close-on-exec, so that a child another thread starts meanwhile does
    // not hold them (and keep the reader from its end-of-file).
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC)) return result;
    if (pipe2(errPipe, O_CLOEXEC)) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Standard input reads end-of-file at once.
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Nothing else of the test process's (its files, sockets, the
        // descriptors of its tasks) goes with the command.
        closefrom(3);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

RunResult runZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env, double timeoutSeconds) {
    std::vector<std::string> argv{ZELMOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, env, timeoutSeconds);
}

namespace {
// The temporary directories of this test process, removed when it ends
// (recordings are large).
struct TempDirs {
    std::vector<std::string> paths;
    ~TempDirs() {
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
};
TempDirs tempDirs;
}  // namespace

bool processEnded(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

std::string textFromAHaltedCopy(const std::function<std::string()>& start) {
    // The copy is the test binary started again for this one test; it finds
    // the file by its parent's process id.
    auto noteOf = [](pid_t testProcess) {
        return (std::filesystem::temp_directory_path() / ("zelmor-halted-" + std::to_string(testProcess))).string();
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::ofstream(noteOf(getppid())) << start();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::string note = noteOf(getpid());
    const std::string text = readFile(note);
    std::filesystem::remove(note);
    return text;
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelmor-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return std::string();
    tempDirs.paths.push_back(buffer.data());
    return buffer.data();
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}
