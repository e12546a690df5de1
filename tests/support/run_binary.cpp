#include "support/run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// The name of a NAME=VALUE entry.
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The environment of a child: the test process's, with `env`'s entries in
// place of those of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    return environment;
}

// Where a child runs: in the test's process group, in a group of its own
// (so that what it starts can be ended with it), or in a session of its own.
enum class Grouping { Shared, OwnGroup, OwnSession };

}  // namespace

void resetSignalsForExec() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {
// Forks and runs `argv` with `in`, `out` and `err` as its standard
// descriptors and none other of this process's. Everything the child needs
// is built before the fork: the test process may have other threads, and the
// child must not allocate.
pid_t forkCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err,
                  int deathSignal, Grouping grouping) {
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> envp, args;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid > 0 && grouping == Grouping::OwnGroup) setpgid(pid, pid);  // before the parent signals the group
    if (pid != 0) return pid;
    resetSignalsForExec();
    if (grouping == Grouping::OwnGroup) setpgid(0, 0);
    if (deathSignal) {
        prctl(PR_SET_PDEATHSIG, deathSignal);
        if (getppid() != parent) _exit(127);  // the test process has ended already
    }
    if (grouping == Grouping::OwnSession) setsid();
    // Moved above 2 first, so that one standard descriptor's copy never
    // overwrites another's source.
    int from[3] = {fcntl(in, F_DUPFD, 3), fcntl(out, F_DUPFD, 3), fcntl(err, F_DUPFD, 3)};
    for (int target = 0; target < 3; ++target) dup2(from[target], target);
    closefrom(3);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// Opens what a child reads or writes, closed on exec (so that a child that
// another thread starts meanwhile does not hold it).
int openForChild(const std::string& path, bool write) {
    return open(path.c_str(), write ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0600);
}

std::vector<std::string> zelmorArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZELMOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
}  // namespace

RunResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds patience) {
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC)) return result;
    if (pipe2(errPipe, O_CLOEXEC)) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // Standard input reads end-of-file at once.
    const int nothing = openForChild("/dev/null", false);
    // In a group of its own: a command that outlives the patience is ended
    // with everything it started (a shell's background jobs hold its pipes).
    const pid_t pid = forkCommand(argv, env, nothing, outPipe[1], errPipe[1], 0, Grouping::OwnGroup);
    close(nothing);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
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
    // Both pipes closed: the child has ended or is about to. One that
    // outlived the patience is killed at once, with its group; the group is
    // still the child's, which is not reaped yet.
    if (result.timedOut) kill(-pid, SIGKILL);
    const ChildEnd end = waitForChild(pid);
    result.timedOut = result.timedOut || !end.inTime;
    result.exitCode = end.exitCode;
    return result;
}

RunResult runZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    std::chrono::milliseconds patience) {
    return runCommand(zelmorArgv(args), env, patience);
}

pid_t startCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildSetup& setup) {
    const int in = openForChild(setup.input, false);
    const int out = openForChild(setup.output, true);
    const int err = setup.errors == setup.output ? out : openForChild(setup.errors, true);
    pid_t pid = -1;
    if (in >= 0 && out >= 0 && err >= 0)
        pid = forkCommand(argv, env, in, out, err, setup.deathSignal,
                          setup.ownSession ? Grouping::OwnSession : Grouping::Shared);
    for (int fd : {in, out, err == out ? -1 : err})
        if (fd >= 0) close(fd);
    return pid;
}

pid_t startZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env, const ChildSetup& setup) {
    return startCommand(zelmorArgv(args), env, setup);
}

const std::vector<std::string> kEndlessSound = {"--pcm", "/dev/zero"};

Child startEndlessRender(const std::string& out, const std::string& errors) {
    ChildSetup setup;
    setup.errors = errors;
    std::vector<std::string> args = {"--headless", "--fast", "-w", "160", "-h", "120", "--record", out};
    args.insert(args.end(), kEndlessSound.begin(), kEndlessSound.end());
    return Child(startZelmor(args, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, setup));
}

namespace {
// Reaps child `pid` if it has ended; true then, with how it ended in `end`.
bool reaped(pid_t pid, ChildEnd& end) {
    int status = 0;
    rusage usage{};
    const pid_t got = wait4(pid, &status, WNOHANG, &usage);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    // Reaped now, or not ours to reap (ECHILD: already reaped elsewhere).
    end.usage = usage;
    if (got == pid && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (got == pid && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return true;
}
}  // namespace

ChildEnd waitForChild(pid_t pid, std::chrono::milliseconds patience) {
    ChildEnd end;
    if (pid <= 0) return end;
    // A descriptor that becomes readable when the child ends: the wait
    // sleeps until then, not in steps.
    const int handle = int(syscall(SYS_pidfd_open, pid, 0));
    if (handle >= 0) {
        pollfd p{handle, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const int ready = poll(&p, 1, int(left.count()) + 1);
            if (ready > 0 || (ready < 0 && errno != EINTR)) break;
        }
        close(handle);
    }
    end.inTime = eventually([&] { return reaped(pid, end); }, handle >= 0 ? std::chrono::milliseconds(0) : patience);
    if (!end.inTime) {
        kill(pid, SIGKILL);
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        end.usage = usage;
    }
    return end;
}

ChildEnd endChild(pid_t pid, int signal, std::chrono::milliseconds patience) {
    if (pid > 0 && signal) kill(pid, signal);
    return waitForChild(pid, patience);
}

bool childRunning(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: an ended child stays to be reaped by the wait that follows.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

Child::~Child() {
    if (pid_ > 0) waitForChild(pid_, childRunning(pid_) ? std::chrono::milliseconds(0) : kPatience);
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Child ended(std::move(*this));
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildEnd Child::wait(std::chrono::milliseconds patience) {
    const ChildEnd end = waitForChild(pid_, patience);
    pid_ = -1;
    return end;
}

ChildEnd Child::end(int signal, std::chrono::milliseconds patience) {
    const ChildEnd end = endChild(pid_, signal, patience);
    pid_ = -1;
    return end;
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
