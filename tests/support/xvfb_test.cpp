// The tests' X server does not outlive the test process.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {
TEST(XServer, APointedDisplayIsGivenBackAtTheServersEnd) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    // Nothing connects to this name; it only has to come back unchanged.
    setenv("DISPLAY", ":before", 1);
    {
        XServer x;
        ASSERT_TRUE(x.start(64, 48));
        // The destructor touches DISPLAY only while it still names its own server, so the test has
        // to point it there.
        setenv("DISPLAY", x.display().c_str(), 1);
    }
    EXPECT_STREQ(":before", std::getenv("DISPLAY"));
    // With no DISPLAY at the start, the end must remove the variable, not leave it set to an empty
    // string.
    unsetenv("DISPLAY");
    {
        XServer x;
        ASSERT_TRUE(x.start(64, 48));
        setenv("DISPLAY", x.display().c_str(), 1);
    }
    EXPECT_EQ(nullptr, std::getenv("DISPLAY"));
}

TEST(XServerDeathTest, EndsWithTheTestProcessHoweverThatEnds) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    // The copy hands the server's pid back as text, or -1 when start() failed, which the assertion
    // below catches before anything waits on or signals that number.
    const pid_t server = pid_t(std::atol(textFromAHaltedCopy([] {
                                             // Never destroyed: the copy halts with it running.
                                             auto* x = new XServer;
                                             return std::to_string(x->start(64, 48) ? x->pid() : -1);
                                         }).c_str()));
    ASSERT_GT(server, 0) << "Xvfb did not start";
    const bool ended = eventually([&] { return processEnded(server); });
    EXPECT_TRUE(ended) << "Xvfb outlived the test process";
    if (!ended) kill(server, SIGKILL);
}
}  // namespace
