#include "tinygl/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/environment.h"
#include "support/faults.h"
#include "tinygl/worker_messages.h"

extern char** environ;

namespace platform::tinygl {
namespace {

// How long a new worker may take to make its context (a loaded machine, a
// sanitizer build) before it counts as failed.
constexpr int kStartMilliseconds = 60000;
// How long a worker may take nothing and say nothing (no frame takes a minute).
constexpr int kAnswerMilliseconds = 60000;
// How long a worker whose socket closed may take to end.
constexpr int kEndMilliseconds = 5000;

// A descriptor moved to a number above the worker's fixed ones, so that
// placing it there is a real dup2 (which clears close-on-exec).
int above(int fd) {
    if (fd < 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

std::string errorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The executable a worker runs: zelmor-gl-worker beside this one (a build)
// or in its libexec directory (installed), else this executable itself.
std::string workerExecutable() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        const std::string exe(path, size_t(n));
        const std::string dir = exe.substr(0, exe.rfind('/') + 1);
        for (const std::string& candidate :
             {dir + "zelmor-gl-worker", dir + ZELMOR_WORKER_FROM_BIN + "/zelmor-gl-worker"})
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "/proc/self/exe";
}

// The process's state letter in /proc (R, S, D, T, Z, ...), or 0.
char processState(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    const char* paren = std::strrchr(line, ')');
    return paren && paren[1] == ' ' ? paren[2] : 0;
}

}  // namespace

int answerTimeoutMs() {
    static const int ms = [] {
        const double s = platform::environmentSeconds("ZELMOR_GL_WORKER_TIMEOUT", 86400, kAnswerMilliseconds / 1000.0);
        return std::max(1, int(s * 1000));
    }();
    return ms;
}

bool WorkerProcess::spawn(int rasteriserThreads, std::string* why) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = errorText("socketpair", errno);
        return false;
    }
    socket_ = pair[0];
    const int theirSocket = above(pair[1]);
    frameFd_ = above(::memfd_create("zelmor-gl-frame", MFD_CLOEXEC));
    if (theirSocket < 0 || frameFd_ < 0) {
        *why = errorText("shared frame memory", errno);
        if (theirSocket >= 0) ::close(theirSocket);
        return false;
    }

    const std::string parent = std::to_string(::getpid());
    char* argv[] = {const_cast<char*>("zelmor-gl-worker"), const_cast<char*>(kWorkerArgument),
                    const_cast<char*>(parent.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (rasteriserThreads < 0 || std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.emplace_back(*e);
    if (rasteriserThreads >= 0) env.push_back("LP_NUM_THREADS=" + std::to_string(rasteriserThreads));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirSocket, kWorkerSocketFd);
    posix_spawn_file_actions_adddup2(&actions, frameFd_, kWorkerFrameFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kWorkerFrameFd + 1);
    // Default signal handling and no blocked signals whatever this thread
    // has; a process group of its own, so a Ctrl-C at the terminal reaches
    // this process only, which then ends its workers itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    static const std::string executable = workerExecutable();
    const int spawned = ::posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirSocket);
    if (spawned != 0) {
        pid_ = -1;
        *why = errorText(("cannot start " + executable).c_str(), spawned);
        return false;
    }
    return true;
}

bool WorkerProcess::awaitReady(const char* what, std::string* why) {
    pollfd ready{socket_, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, kStartMilliseconds)) < 0 && errno == EINTR) {}
    uint32_t answer = 0;
    if (polled <= 0) {
        *why = std::string("it did not make its ") + what + " within a minute";
        return false;
    }
    if (!receiveAll(socket_, &answer, sizeof answer)) {
        *why = howItEnded();
        return false;
    }
    if (answer != kWorkerReady) {
        *why = std::string("it could not make its ") + what;
        return false;
    }
    return true;
}

bool WorkerProcess::open(int width, int height, std::string* why) {
    if (pid_ < 0 || frameFd_ < 0) {
        *why = "it was not started";
        return false;
    }
    // Fault "GLWorkerStart": the worker is killed before it is ready.
    if (faults::hit("GLWorkerStart")) ::kill(pid_, SIGKILL);
    if (!awaitReady("GL context", why)) return false;
    bytes_ = size_t(width) * size_t(height) * 4;
    void* mapped = MAP_FAILED;
    if (::ftruncate(frameFd_, off_t(bytes_ * kSharedFrames)) == 0)
        mapped = ::mmap(nullptr, bytes_ * kSharedFrames, PROT_READ | PROT_WRITE, MAP_SHARED, frameFd_, 0);
    if (mapped == MAP_FAILED) {
        *why = errorText("shared frame memory", errno);
        return false;
    }
    pixels_ = static_cast<uint32_t*>(mapped);
    ::close(frameFd_);
    frameFd_ = -1;
    const FrameSize size{uint32_t(width), uint32_t(height)};
    if (!sendAll(socket_, answerTimeoutMs(), &size, sizeof size)) {
        *why = howItEnded();
        return false;
    }
    return awaitReady("framebuffer", why);
}

// Passes a call's result on, noting a time-out.
bool WorkerProcess::noted(bool ok) {
    if (!ok && errno == ETIMEDOUT) timedOut_ = true;
    return ok;
}

bool WorkerProcess::sendList(ListKind kind, const CommandList& list, int buffer) {
    const ListHeader header{kind, uint32_t(list.words.size()), uint32_t(list.pixels.size()), list.clearsFirst ? 1u : 0u,
                            uint32_t(buffer)};
    return socket_ >= 0 && noted(sendAll(socket_, answerTimeoutMs(), &header, sizeof header, list.words.data(),
                                         list.words.size() * 4, list.pixels.data(), list.pixels.size()));
}

bool WorkerProcess::passState(const CommandList& list) { return sendList(ListKind::State, list, 0); }

bool WorkerProcess::sendDraw(const CommandList& list, int buffer) { return sendList(ListKind::Draw, list, buffer); }

bool WorkerProcess::awaitDrawn() {
    uint32_t answer = 0;
    return socket_ >= 0 && noted(receiveAll(socket_, &answer, sizeof answer, answerTimeoutMs())) &&
           answer == kFrameDrawn;
}

std::string WorkerProcess::howItEnded() {
    if (pid_ < 0) return "it was not started";
    if (timedOut_ && !reaped_) {
        // It is not ending by itself: it is ended here.
        const char state = processState(pid_);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        return state == 'T' || state == 't' ? "it is stopped; it was killed" : "it was killed";
    }
    if (!reaped_) {
        // Its socket is closed, so it is ending: a few seconds at most.
        const int ending = int(::syscall(SYS_pidfd_open, pid_, 0));
        pollfd ended{ending, POLLIN, 0};
        while (ending >= 0 && ::poll(&ended, 1, kEndMilliseconds) < 0 && errno == EINTR) {}
        if (ending >= 0) ::close(ending);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return "it stopped answering";
        reaped_ = true;
        status_ = status;
    }
    if (WIFSIGNALED(status_))
        return std::string("it was killed by signal ") + std::to_string(WTERMSIG(status_)) + " (" +
               strsignal(WTERMSIG(status_)) + ")";
    if (WIFEXITED(status_)) return "it exited with status " + std::to_string(WEXITSTATUS(status_));
    return "it ended";
}

void WorkerProcess::stop() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (frameFd_ >= 0) ::close(frameFd_);
    frameFd_ = -1;
    if (pid_ > 0 && !reaped_) {
        // It has nothing to keep: it ends at once.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }
    if (pixels_) ::munmap(pixels_, bytes_ * kSharedFrames);
    pixels_ = nullptr;
}

WorkerProcess::~WorkerProcess() { stop(); }

}  // namespace platform::tinygl
