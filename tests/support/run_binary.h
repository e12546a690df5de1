// Runs the real zelmor binary (or another command) in a child process, with
// extra environment: to its end, collecting its exit code, standard output
// and standard error (runCommand), or in the background while the test
// drives it (startCommand, then waitForChild or endChild). A child holds no
// descriptor of the test process's but its standard ones, and every child a
// test starts has ended and been reaped before the test ends.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "support/eventually.h"

// The binary the tests run was built with ThreadSanitizer (as the tests
// were). It delivers a signal only when the thread takes its next step
// through the runtime, never inside a blocking call such as the open of a
// FIFO or a wait for a child, and it runs several times slower: tests of a
// signal's effect on a blocked program, or of real-time pacing, do not hold
// there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBinaryUnderThreadSanitizer = true;
#else
constexpr bool kBinaryUnderThreadSanitizer = false;
#endif

// The binary was built with AddressSanitizer (as the tests were). Its leak
// check ends the binary with status 1 when a library it loaded leaves
// blocks behind that no suppression names (the Wayland path's system
// libraries do), and its shadow memory needs more address space than a
// small `ulimit -v` leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBinaryUnderAddressSanitizer = true;
#else
constexpr bool kBinaryUnderAddressSanitizer = false;
#endif

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    bool timedOut = false;  // it outlived the patience and was killed
    std::string out;
    std::string err;
};

// `env` entries (NAME=VALUE) replace the test process's of the same name.
RunResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     std::chrono::milliseconds patience = kPatience);
// runCommand with the built zelmor binary as argv[0].
RunResult runZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    std::chrono::milliseconds patience = kPatience);

// Where a child started in the background reads and writes, and how it is
// tied to the test process.
struct ChildSetup {
    std::string input = "/dev/null";  // standard input, read from this file
    std::string output = "/dev/null";  // standard output, this file (made or emptied)
    std::string errors = "/dev/null";  // standard error, this file (may be the same as output)
    // A daemon is sent this signal when the test's thread that started it
    // ends, however the test process ends (a sanitizer's halt runs no
    // destructor), so that it cannot outlive the test process. 0: none.
    int deathSignal = 0;
    bool ownSession = false;  // in a session (and process group) of its own
};
// Starts `argv` in the background; -1 when it cannot start. End it with
// waitForChild or endChild (or hold it in a Child).
pid_t startCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const ChildSetup& setup = {});
// startCommand with the built zelmor binary as argv[0].
pid_t startZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const ChildSetup& setup = {});

// How a child ended.
struct ChildEnd {
    bool inTime = false;  // it ended within the patience (else it was killed)
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, 0 when it exited
    rusage usage{};  // what it used, its own children included
    bool exited(int code) const { return exitCode == code; }
};
// Waits (at most `patience`) for child `pid` to end by itself; kills it
// when it does not. Reaps it either way.
ChildEnd waitForChild(pid_t pid, std::chrono::milliseconds patience = kPatience);
// Sends child `pid` `signal`, then waits for it as waitForChild does.
ChildEnd endChild(pid_t pid, int signal = SIGTERM, std::chrono::milliseconds patience = kPatience);
// Whether child `pid` still runs (a child that has ended stays to be reaped).
bool childRunning(pid_t pid);

// A child held for a test: killed and reaped when it goes out of scope still
// running (a failed assertion left the test early), so that no child
// outlives its test.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child();
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && childRunning(pid_); }
    ChildEnd wait(std::chrono::milliseconds patience = kPatience);
    ChildEnd end(int signal = SIGTERM, std::chrono::milliseconds patience = kPatience);

private:
    pid_t pid_ = -1;
};

// The sound words of an endless stream: silence as raw PCM from /dev/zero.
// A --fast render of it runs until its frame limit or until it is stopped.
extern const std::vector<std::string> kEndlessSound;

// A headless --fast render of the endless stream at
// 160x120 into `out`, its standard error into `errors`: only the test ends
// it.
Child startEndlessRender(const std::string& out, const std::string& errors);

// In a child between fork and exec: every signal at its default and none
// blocked, as a login shell starts a program. An ignored or blocked signal
// passes through exec, and the test process may have been started with some
// (a shell starts a background job with SIGINT and SIGQUIT ignored): a child
// that inherited them would lose the Ctrl-C a test sends it. Safe after a
// fork in a process with threads.
void resetSignalsForExec();

// Whether process `pid` (not necessarily a child) is gone or only waits to
// be reaped.
bool processEnded(pid_t pid);
// Runs `start` in a copy of the test process that then ends the way a
// sanitizer's halt ends it, without running any destructor (so what `start`
// leaves running must not be a local of it), and returns the
// text `start` returned there (empty when the copy did not get that far).
// For checking that what a fixture starts does not outlive the test process.
std::string textFromAHaltedCopy(const std::function<std::string()>& start);
// A new empty directory under the system's temporary directory.
std::string makeTempDir();
std::string readFile(const std::string& path);
