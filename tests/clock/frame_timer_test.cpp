// The frame timer's states: open, a period in flight, close, the partial
// opens. The device completes requests on a task of its own.
#include "clock/frame_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"
#include "timer.h"

namespace {

// Cuts each journal line at its first parenthesis, so call sequences can be compared without
// handles and results that differ from run to run. A line without a parenthesis is kept whole.
std::vector<std::string> namesOf(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) names.push_back(line.substr(0, line.find('(')));
    return names;
}

class FrameTimerTasks : public ::testing::Test {
protected:
    // Runs also after a failed assertion, so no request or open device reaches the next test.
    // Tests that have already closed the timer lose nothing, as a second close makes no calls.
    void TearDown() override {
        closeFrameTimer();
        faults::clear();
    }
};

}  // namespace

TEST_F(FrameTimerTasks, OpenReadsTheFrequencyAndTheSignal) {
    journal::enable(true);
    ASSERT_EQ(1, openFrameTimer());
    EXPECT_TRUE(frameTimer.deviceOpen);
    EXPECT_FALSE(frameTimer.inFlight);
    EXPECT_EQ(TIMER_ECLOCK_FREQUENCY, frameTimer.frequency);
    ASSERT_NE(nullptr, frameTimer.replyPort);
    EXPECT_EQ(nullptr, frameTimer.replyPort->mp_Name);
    EXPECT_EQ(0, frameTimer.replyPort->mp_Pri);
    EXPECT_EQ(1u << frameTimer.replyPort->mp_SigBit, frameTimer.signalMask);
    EXPECT_EQ(1u, journalCount("CreateIORequest("));
    EXPECT_NE(std::string::npos, journal::linesStartingWith("CreateIORequest(")[0].find(", 40)"));
    ASSERT_EQ(1u, journalCount("OpenDevice("));
    // rfind with position 0 can match only at the start of the line, which makes this a
    // starts-with test.
    EXPECT_EQ(0u, journal::linesStartingWith("OpenDevice(")[0].rfind("OpenDevice(\"timer.device\", 2)", 0));
}

TEST_F(FrameTimerTasks, CloseRightAfterOpenWaitsForNothing) {
    ASSERT_EQ(1, openFrameTimer());
    // The journal starts only after the open, so the list below holds the calls of the close
    // alone. WaitIO is absent because no period was started.
    journal::enable(true);
    closeFrameTimer();
    EXPECT_EQ((std::vector<std::string>{"CloseDevice", "DeleteIORequest", "DeleteMsgPort"}), namesOf(journal::lines()));
    EXPECT_FALSE(frameTimer.deviceOpen);
    EXPECT_EQ(nullptr, frameTimer.request);
    EXPECT_EQ(nullptr, frameTimer.replyPort);
}

TEST_F(FrameTimerTasks, EachPeriodIsAFifteenthOfTheFrequency) {
    ASSERT_EQ(1, openFrameTimer());
    journal::enable(true);
    for (int period = 0; period < 3; ++period) {
        // The fields are set afresh on every period.
        frameTimer.request->tr_node.io_Command = CMD_INVALID;
        frameTimer.request->tr_node.io_Flags = IOF_QUICK;
        // A stale high word would make the period 7 * 2^32 ticks, over two hours at 3546895 ticks
        // a second. Spoiling the fields shows that startFrameTimer writes them all and does not
        // rely on the previous period.
        frameTimer.request->tr_time.ev_hi = 7;
        startFrameTimer();
        EXPECT_TRUE(frameTimer.inFlight);
        // Waiting on signalMask alone is enough to learn that the period has ended.
        // finishFrameTimer then collects the request, with one WaitIO for each period, and clears
        // inFlight.
        EXPECT_EQ(frameTimer.signalMask, Wait(frameTimer.signalMask));
        finishFrameTimer();
        EXPECT_FALSE(frameTimer.inFlight);
        EXPECT_EQ(TR_ADDREQUEST, frameTimer.request->tr_node.io_Command);
        EXPECT_EQ(0, frameTimer.request->tr_node.io_Flags);
        EXPECT_EQ(0u, frameTimer.request->tr_time.ev_hi);
        EXPECT_EQ(TIMER_ECLOCK_FREQUENCY / 15, frameTimer.request->tr_time.ev_lo);
    }
    const std::vector<std::string> sends = journal::linesStartingWith("SendIO(");
    ASSERT_EQ(3u, sends.size());
    // Command 9, then ev_hi and ev_lo: 3546895 / 15 = 236459 (remainder 10 dropped).
    for (const std::string& line : sends) EXPECT_NE(std::string::npos, line.find(", 9, 0, 236459)")) << line;
    EXPECT_EQ(3u, journalCount("WaitIO("));
}

TEST_F(FrameTimerTasks, CloseWithAPeriodInFlightWaitsForItsEnd) {
    ASSERT_EQ(1, openFrameTimer());
    journal::enable(true);
    // Read before the start, so the difference covers the whole period. In real time the close may
    // return later, hence the lower bound instead of an exact value.
    const uint64_t started = EClockNow();
    startFrameTimer();
    closeFrameTimer();
    // Waited for the period, not aborted: the clock has run a full period.
    EXPECT_GE(EClockNow() - started, uint64_t(TIMER_ECLOCK_FREQUENCY / 15));
    EXPECT_EQ((std::vector<std::string>{"SendIO", "WaitIO", "CloseDevice", "DeleteIORequest", "DeleteMsgPort"}),
              namesOf(journal::lines()));
    EXPECT_EQ(0u, journalCount("AbortIO("));
    EXPECT_FALSE(frameTimer.inFlight);
}

TEST_F(FrameTimerTasks, InVirtualTimeAPeriodIsExactlyAFifteenth) {
    SetVirtualTime(true);
    ASSERT_EQ(1, openFrameTimer());
    const uint64_t started = EClockNow();
    startFrameTimer();
    finishFrameTimer();
    startFrameTimer();
    closeFrameTimer();
    // One period is ended by finishFrameTimer and the other by the close, and both count in full:
    // 2 * 236459 = 472918 ticks.
    EXPECT_EQ(2 * uint64_t(TIMER_ECLOCK_FREQUENCY / 15), EClockNow() - started);
    // Virtual time is a global switch that TearDown does not touch, so the test turns it off
    // itself.
    SetVirtualTime(false);
}

// A failed step ends the open at once: no later call is made with what it
// did not get, and the close releases just what is held.
TEST_F(FrameTimerTasks, PartialOpensReleaseJustWhatIsHeld) {
    struct Case {
        const char* fault;
        // The opened list ends with the failing call, which is journalled too. The released list
        // names what was obtained before it, in reverse order.
        std::vector<std::string> opened, released;
    };
    const Case cases[] = {
        {"CreateMsgPort", {"CreateMsgPort"}, {}},
        {"CreateIORequest", {"CreateMsgPort", "CreateIORequest"}, {"DeleteMsgPort"}},
        {"OpenDevice", {"CreateMsgPort", "CreateIORequest", "OpenDevice"}, {"DeleteIORequest", "DeleteMsgPort"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        faults::set(c.fault);
        journal::enable(true);
        journal::clear();
        EXPECT_EQ(0, openFrameTimer());
        // The fault is lifted before the close, so the releases are tested under normal
        // conditions.
        faults::clear();
        EXPECT_EQ(c.opened, namesOf(journal::lines()));
        EXPECT_FALSE(frameTimer.deviceOpen);
        journal::clear();
        closeFrameTimer();
        EXPECT_EQ(c.released, namesOf(journal::lines()));
        EXPECT_EQ(nullptr, frameTimer.request);
        EXPECT_EQ(nullptr, frameTimer.replyPort);
        journal::enable(false);
    }
}

TEST_F(FrameTimerTasks, CloseTwiceReleasesNothingTheSecondTime) {
    ASSERT_EQ(1, openFrameTimer());
    // A period is in flight, so the first close goes through the wait as well as the releases.
    // Only the second close is journalled.
    startFrameTimer();
    closeFrameTimer();
    journal::enable(true);
    closeFrameTimer();
    EXPECT_TRUE(journal::lines().empty());
}
