// The child a test runs gets standard input at end-of-file and the two
// pipes, and none of the test process's other descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
}  // namespace
