// timer.device on the E-clock unit, in real and in virtual time.
#include <gtest/gtest.h>

#include <chrono>

#include "exec/exec_private.h"
#include "support/eventually.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "timer.h"
#include "timer/timer_testing.h"

namespace {
using Clock = std::chrono::steady_clock;

struct TimerFixture : testing::Test {
    void SetUp() override {
        port = CreateMsgPort();
        ASSERT_NE(nullptr, port);
        request = reinterpret_cast<timerequest*>(CreateIORequest(port, sizeof(timerequest)));
        ASSERT_NE(nullptr, request);
        ASSERT_EQ(0, OpenDevice("timer.device", UNIT_ECLOCK, &request->tr_node, 0));
        EClockVal scratch;
        frequency = ReadEClock(static_cast<Device*>(ResolveAddress(request->tr_node.io_Device.get())), &scratch);
    }
    void TearDown() override {
        CloseDevice(&request->tr_node);
        DeleteIORequest(&request->tr_node);
        DeleteMsgPort(port);
        SetVirtualTime(false);
        platform::timer::setGrace(platform::timer::defaultGrace());
    }
    void start(ULONG ticks) {
        request->tr_node.io_Flags = 0;
        request->tr_node.io_Command = TR_ADDREQUEST;
        request->tr_time.ev_hi = 0;
        request->tr_time.ev_lo = ticks;
        SendIO(&request->tr_node);
    }
    ULONG waitForTick() { return platform::exec::waitSignals(1u << port->mp_SigBit, Clock::now() + kPatience); }
    MsgPort* port = nullptr;
    timerequest* request = nullptr;
    ULONG frequency = 0;
};

using TimerTasks = TimerFixture;
using TimerDevice = TimerFixture;

TEST_F(TimerTasks, AFifteenthOfASecondCompletesOnTimeAndRaisesThePortSignal) {
    EXPECT_EQ(TIMER_ECLOCK_FREQUENCY, frequency);
    const auto startTime = Clock::now();
    const uint64_t startTicks = EClockNow();
    start(frequency / 15);
    EXPECT_FALSE(CheckIO(&request->tr_node));
    ASSERT_EQ(1u << port->mp_SigBit, waitForTick());
    const auto elapsed = Clock::now() - startTime;
    EXPECT_TRUE(CheckIO(&request->tr_node));
    EXPECT_EQ(0, WaitIO(&request->tr_node));
    EXPECT_EQ(nullptr, GetMsg(port)) << "WaitIO took the request off the port";
    EXPECT_GE(EClockNow() - startTicks, uint64_t(frequency / 15));
    EXPECT_GE(elapsed, std::chrono::microseconds(66666));
}

TEST_F(TimerTasks, WaitIOOnARequestInFlightWaitsForTheRestOfThePeriod) {
    const auto startTime = Clock::now();
    start(frequency / 15);
    EXPECT_EQ(0, WaitIO(&request->tr_node));
    const auto elapsed = Clock::now() - startTime;
    EXPECT_TRUE(CheckIO(&request->tr_node));
    EXPECT_GE(elapsed, std::chrono::microseconds(66666));
    EXPECT_EQ(nullptr, GetMsg(port));
}

TEST_F(TimerTasks, ARequestInFlightIsNotSentTwice) {
    start(frequency / 15);
    start(frequency / 15);
    EXPECT_EQ(0, WaitIO(&request->tr_node));
    // A later request on the same port: requests complete in deadline
    // order, so a second completion of the first would reach the port
    // before it.
    auto* later = reinterpret_cast<timerequest*>(CreateIORequest(port, sizeof(timerequest)));
    ASSERT_EQ(0, OpenDevice("timer.device", UNIT_ECLOCK, &later->tr_node, 0));
    later->tr_node.io_Command = TR_ADDREQUEST;
    later->tr_time = {0, frequency / 15};
    SendIO(&later->tr_node);
    EXPECT_EQ(0, WaitIO(&later->tr_node));
    EXPECT_EQ(nullptr, GetMsg(port)) << "no second completion";
    CloseDevice(&later->tr_node);
    DeleteIORequest(&later->tr_node);
}

TEST_F(TimerTasks, RequestsCompleteInDeadlineOrder) {
    MsgPort* other = CreateMsgPort();
    auto* shortRequest = reinterpret_cast<timerequest*>(CreateIORequest(other, sizeof(timerequest)));
    ASSERT_EQ(0, OpenDevice("timer.device", UNIT_ECLOCK, &shortRequest->tr_node, 0));
    start(frequency / 5);
    shortRequest->tr_node.io_Command = TR_ADDREQUEST;
    shortRequest->tr_time = {0, frequency / 50};
    SendIO(&shortRequest->tr_node);
    EXPECT_EQ(0, WaitIO(&shortRequest->tr_node));
    EXPECT_FALSE(CheckIO(&request->tr_node)) << "the longer one is still running";
    EXPECT_EQ(0, WaitIO(&request->tr_node));
    CloseDevice(&shortRequest->tr_node);
    DeleteIORequest(&shortRequest->tr_node);
    DeleteMsgPort(other);
}

// The task that waits for its own request completes it at the deadline
// itself: the timer thread does not wake (its wake-up would only wake the
// task in turn). With the timer thread's grace longer than the test, each
// request is on time only if its task completed it.
TEST_F(TimerTasks, ATaskWaitingForItsOwnRequestCompletesItWithoutTheTimerThread) {
    platform::timer::setGrace(kPatience);
    const uint64_t before = platform::timer::completedByTheTimerThread();
    for (int i = 0; i < 20; ++i) {
        start(frequency / 200);
        ASSERT_EQ(1u << port->mp_SigBit, waitForTick());
        ASSERT_EQ(0, WaitIO(&request->tr_node));
        ASSERT_EQ(before, platform::timer::completedByTheTimerThread()) << "period " << i;
    }
}

// A task that does not wait (it polls with CheckIO, or is busy elsewhere) has
// its request completed by the timer thread, signal and reply as ever. The
// request is marked done a moment before the signal is raised, so the test
// waits for the signal, without a Wait of its own (which would complete
// the request itself).
TEST_F(TimerTasks, ARequestWhoseTaskDoesNotWaitIsCompletedByTheTimerThread) {
    const ULONG mask = 1u << port->mp_SigBit;
    SetSignal(0, mask);
    const uint64_t before = platform::timer::completedByTheTimerThread();
    start(frequency / 100);
    EXPECT_TRUE(eventually([&] { return (SetSignal(0, 0) & mask) != 0; })) << "the port's signal is raised";
    EXPECT_TRUE(CheckIO(&request->tr_node));
    EXPECT_EQ(&request->tr_node.io_Message, GetMsg(port));
    EXPECT_EQ(before + 1, platform::timer::completedByTheTimerThread());
}

TEST_F(TimerDevice, VirtualTimeCompletesAtOnceAndAdvancesByExactlyTheTicks) {
    SetVirtualTime(true);
    EXPECT_TRUE(VirtualTime());
    journal::enable(true);
    const uint64_t before = EClockNow();
    for (int frame = 0; frame < 3; ++frame) {
        start(frequency / 15);
        EXPECT_TRUE(CheckIO(&request->tr_node));
        EXPECT_EQ(1u << port->mp_SigBit, SetSignal(0, 1u << port->mp_SigBit) & (1u << port->mp_SigBit));
        EXPECT_EQ(0, WaitIO(&request->tr_node));
    }
    EXPECT_EQ(before + 3 * uint64_t(frequency / 15), EClockNow());
    EClockVal now;
    ReadEClock(nullptr, &now);
    EXPECT_EQ(EClockNow(), (uint64_t(now.ev_hi) << 32) | now.ev_lo);
    request->tr_node.io_Command = TR_ADDREQUEST;
    request->tr_time = {1, 5};
    SendIO(&request->tr_node);
    WaitIO(&request->tr_node);
    EXPECT_EQ(before + 3 * uint64_t(frequency / 15) + (uint64_t(1) << 32) + 5, EClockNow());
    const std::string id = platform::requestId(&request->tr_node);
    EXPECT_EQ("SendIO(" + id + ", 9, 0, 236459)", journal::lines().at(0));
    EXPECT_EQ("WaitIO(" + id + ")", journal::lines().at(1));
}

TEST_F(TimerDevice, OtherCommandsFailAtOnce) {
    request->tr_node.io_Command = CMD_INVALID;
    SendIO(&request->tr_node);
    EXPECT_TRUE(CheckIO(&request->tr_node));
    EXPECT_NE(0, WaitIO(&request->tr_node));
}

TEST(TimerOpen, OnlyTheEClockUnitOpensAndTheFaultFailsIt) {
    journal::enable(true);
    MsgPort* port = CreateMsgPort();
    IORequest* request = CreateIORequest(port, sizeof(timerequest));
    EXPECT_NE(0, OpenDevice("timer.device", UNIT_MICROHZ, request, 0));
    EXPECT_EQ(0u, request->io_Device.get());
    EXPECT_NE(0, OpenDevice("nonexistent.device", 0, request, 0));
    faults::set("OpenDevice", 0, 1);
    EXPECT_NE(0, OpenDevice("timer.device", UNIT_ECLOCK, request, 0));
    EXPECT_EQ(0, OpenDevice("timer.device", UNIT_ECLOCK, request, 0));
    EXPECT_NE(0u, request->io_Device.get());
    EXPECT_TRUE(CheckIO(request)) << "never sent";
    const std::string id = platform::requestId(request);
    CloseDevice(request);
    DeleteIORequest(request);
    DeleteMsgPort(port);
    EXPECT_EQ(nullptr, CreateIORequest(nullptr, 40));
    MsgPort* p2 = CreateMsgPort();
    EXPECT_EQ(nullptr, CreateIORequest(p2, sizeof(IORequest) - 1));
    faults::set("CreateIORequest");
    EXPECT_EQ(nullptr, CreateIORequest(p2, 40));
    DeleteMsgPort(p2);
    const auto lines = journal::lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "OpenDevice(\"timer.device\", 2) -> 0"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "CloseDevice(" + id + ")"));
}

TEST(TimerClock, RealClockRunsAtTheEClockRate) {
    // Each clock reading is bracketed by monotonic-clock readings, so the
    // E-clock's interval must lie between the inner and the outer bracket.
    const auto t0 = Clock::now();
    const uint64_t a = EClockNow();
    const auto t1 = Clock::now();
    eventually([&] { return Clock::now() - t1 >= std::chrono::milliseconds(20); });
    const auto t2 = Clock::now();
    const uint64_t b = EClockNow();
    const auto t3 = Clock::now();
    const double seconds = double(b - a) / TIMER_ECLOCK_FREQUENCY;
    const double tick = 1.0 / TIMER_ECLOCK_FREQUENCY;
    EXPECT_GE(seconds + tick, std::chrono::duration<double>(t2 - t1).count());
    EXPECT_LE(seconds - tick, std::chrono::duration<double>(t3 - t0).count());
}

}  // namespace
