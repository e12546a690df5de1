// Runs the real zelmor binary (or another command) in a child process, with
// extra environment, and collects its exit code, standard output and
// standard error. The child is killed when it outlives its time limit.
#pragma once
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;     // -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

RunResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     double timeoutSeconds = 60);
// runCommand with the built zelmor binary as argv[0].
RunResult runZelmor(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    double timeoutSeconds = 60);
// A new empty directory under the system's temporary directory.
std::string makeTempDir();
std::string readFile(const std::string& path);
