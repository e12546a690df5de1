// Runs the real zelmor binary (or another command) in a child process, with
// extra environment, and collects its exit code, standard output and
// standard error. The child is killed when it outlives its time limit.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

RunResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     double timeoutSeconds = 60);
// runCommand with the built zelmor binary as argv[0].
RunResult runZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    double timeoutSeconds = 60);
// Whether process `pid` is gone (or only waits to be reaped).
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
