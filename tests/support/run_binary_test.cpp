// The child a test runs gets standard input at end-of-file and the two
// pipes, and none of the test process's other descriptors; and it starts
// with every signal at its default, however the test process was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>

#include "support/run_binary.h"

namespace {
TEST(RunCommand, TheChildHoldsOnlyItsStandardDescriptors) {
    // A descriptor of the test's that is not closed on exec.
    const int held = open("/dev/null", O_RDONLY);
    ASSERT_GT(held, 2);
    const std::string fd = std::to_string(held);
    // `test` is the shell's own, so /proc/self is the shell started for the command.
    RunResult r = runCommand({"sh", "-c",
                              "test -e /proc/self/fd/" + fd + " && echo held " + fd +
                                  "; test -e /proc/self/fd/2 && echo 2; read line || echo eof"});
    close(held);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("2\neof\n", r.out);
}

// A shell starts a background job with SIGINT and SIGQUIT ignored, and both
// an ignored and a blocked signal pass through fork and exec. A child that
// inherited them would lose the Ctrl-C a test sends it before it installs
// a handler of its own.
TEST(RunCommand, TheChildStartsWithEverySignalAtItsDefault) {
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(0, sigaction(SIGINT, &ignore, &oldInt));
    ASSERT_EQ(0, sigaction(SIGQUIT, &ignore, &oldQuit));
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &blocked, &oldMask));
    RunResult r = runCommand({"cat", "/proc/self/status"});
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::istringstream lines(r.out);
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SigIgn:", 0) != 0 && line.rfind("SigBlk:", 0) != 0) continue;
        ++seen;
        EXPECT_EQ(line.find_first_not_of("0", line.find_first_not_of(" \t", 7)), std::string::npos) << line;
    }
    EXPECT_EQ(2, seen) << r.out;
}
}  // namespace
