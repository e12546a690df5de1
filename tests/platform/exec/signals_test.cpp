// Signals across tasks, signal allocation, and Wait through an event pump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exec.h"
#include "exec/exec_private.h"
#include "support/faults.h"
#include "support/journal.h"

namespace {
using namespace std::chrono_literals;

ULONG waitFor(ULONG mask, std::chrono::milliseconds limit = 5s) {
    return exec::waitSignals(mask, std::chrono::steady_clock::now() + limit);
}

TEST(ExecSignals, AllocSignalGivesTheHighestFreeUserSignal) {
    EXPECT_EQ(31, AllocSignal(-1));
    EXPECT_EQ(30, AllocSignal(-1));
    FreeSignal(31);
    EXPECT_EQ(31, AllocSignal(-1));
    EXPECT_EQ(-1, AllocSignal(30)) << "already allocated";
    EXPECT_EQ(-1, AllocSignal(12)) << "CTRL-C is reserved and always allocated";
    EXPECT_EQ(20, AllocSignal(20));
    int more = 0;
    while (AllocSignal(-1) != -1) ++more;
    EXPECT_EQ(16 - 3, more) << "signals 16..31 only";
}

TEST(ExecSignals, AllocSignalFaultAndJournal) {
    journal::enable(true);
    faults::set("AllocSignal", 1, 1);
    EXPECT_EQ(31, AllocSignal(-1));
    EXPECT_EQ(-1, AllocSignal(-1));
    EXPECT_EQ(30, AllocSignal(-1));
    FreeSignal(30);
    EXPECT_EQ((std::vector<std::string>{"AllocSignal(-1) -> 31", "AllocSignal(-1) -> -1", "AllocSignal(-1) -> 30",
                                        "FreeSignal(30)"}),
              journal::lines());
}

TEST(ExecSignals, WaitReturnsRaisedSignalsOfTheMaskAndClearsOnlyThose) {
    const ULONG a = 1u << AllocSignal(-1), b = 1u << AllocSignal(-1);
    Signal(FindTask(nullptr), a | b | SIGBREAKF_CTRL_C);
    EXPECT_EQ(a | SIGBREAKF_CTRL_C, Wait(a | SIGBREAKF_CTRL_C));
    EXPECT_EQ(b, SetSignal(0, 0) & (a | b | SIGBREAKF_CTRL_C));
    EXPECT_EQ(b, SetSignal(0, b) & b);
    EXPECT_EQ(0u, SetSignal(0, 0) & b);
}

TEST(ExecTasks, MainThreadIsTheMainTask) {
    EXPECT_EQ(platform::mainTask(), FindTask(nullptr));
    Task* other = nullptr;
    std::thread([&] { other = FindTask(nullptr); }).join();
    EXPECT_NE(nullptr, other);
    EXPECT_NE(platform::mainTask(), other);
    EXPECT_NE(0u, AddressOf(platform::mainTask())) << "a task's address crosses messages";
    EXPECT_EQ(platform::mainTask(), ResolveAddress(AddressOf(platform::mainTask())));
}

struct PingPong {
    Task* parent;
    ULONG ping, pong;
    int rounds;
};

TEST(ExecTasks, SignalsWakeAWaitingTaskBothWays) {
    static PingPong p;
    p = {FindTask(nullptr), 1u << AllocSignal(-1), 0, 200};
    std::atomic<bool> ready{false};
    static std::atomic<bool>* readyFlag;
    readyFlag = &ready;
    Task* child = CreateTask("pingpong", [](void*) {
        p.pong = 1u << AllocSignal(-1);
        readyFlag->store(true);
        Signal(p.parent, p.ping);
        for (int i = 0; i < p.rounds; ++i) {
            if (!waitFor(p.pong)) return;
            Signal(p.parent, p.ping);
        }
    }, nullptr);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(child, FindTask("pingpong"));
    ASSERT_EQ(p.ping, waitFor(p.ping));
    ASSERT_TRUE(ready.load());
    for (int i = 0; i < p.rounds; ++i) {
        Signal(child, p.pong);
        ASSERT_EQ(p.ping, waitFor(p.ping)) << "round " << i;
    }
    JoinTask(child);
    EXPECT_EQ(nullptr, FindTask("pingpong"));
}

TEST(ExecTasks, AQuietSignalEndsNoWaitButComesWithTheNextWakeUp) {
    static Task* parent;
    static ULONG quiet, loud;
    parent = FindTask(nullptr);
    quiet = 1u << AllocSignal(-1);
    loud = 1u << AllocSignal(-1);
    static std::atomic<bool> stillWaiting;
    stillWaiting = false;
    Task* child = CreateTask("quiet", [](void*) {
        auto waiting = [] {
            std::lock_guard<std::mutex> lock(parent->mutex);
            return parent->waitingFor == (quiet | loud);
        };
        for (int i = 0; i < 5000 && !waiting(); ++i) std::this_thread::sleep_for(1ms);
        for (int i = 0; i < 100; ++i) platform::signalQuietly(parent, quiet);
        std::this_thread::sleep_for(20ms);
        stillWaiting = waiting();
        Signal(parent, loud);
    }, nullptr);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(quiet | loud, waitFor(quiet | loud)) << "the quiet signal arrives with the loud one";
    JoinTask(child);
    EXPECT_TRUE(stillWaiting.load()) << "the quiet signals did not end the wait";
    // Raised before a Wait, it ends that Wait at once like any signal.
    platform::signalQuietly(parent, quiet);
    EXPECT_EQ(quiet, waitFor(quiet, 0ms));
}

// A fake window system: waitEvents blocks until an event is posted; wake
// posts one. Events posted by "the user" raise a signal.
struct FakePump {
    std::mutex mutex;
    std::condition_variable cv;
    int wakes = 0;
    int userEvents = 0;
    int waitCalls = 0;
    int pollCalls = 0;
    int timeouts = 0;  // a wait that nothing ended: a lost wake-up
    ULONG userSignal = 0;
};
FakePump pump;

// Waits (at most 5 s) until `task` is inside a Wait for all of `mask`, and,
// with `inPump`, asleep in its event pump; false when it never got there.
bool untilWaiting(Task* task, ULONG mask, bool inPump = false) {
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(task->mutex);
            if ((task->waitingFor & mask) == mask && (!inPump || task->inPump)) return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Each test starts with a pump that has counted nothing.
class ExecPumpTasks : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(pump.mutex);
        pump.wakes = pump.userEvents = pump.waitCalls = pump.pollCalls = pump.timeouts = 0;
        pump.userSignal = 0;
    }
};

void pumpWait() {
    std::unique_lock<std::mutex> lock(pump.mutex);
    ++pump.waitCalls;
    if (!pump.cv.wait_for(lock, 2s, [] { return pump.wakes > 0 || pump.userEvents > 0; })) ++pump.timeouts;
    pump.wakes = 0;
    const int events = pump.userEvents;
    pump.userEvents = 0;
    lock.unlock();
    if (events) Signal(FindTask(nullptr), pump.userSignal);
}
void pumpWake() {
    std::lock_guard<std::mutex> lock(pump.mutex);
    ++pump.wakes;
    pump.cv.notify_all();
}
void pumpPoll() {
    std::lock_guard<std::mutex> lock(pump.mutex);
    ++pump.pollCalls;
}

TEST_F(ExecPumpTasks, WaitSleepsInThePumpAndWakesForSignalsFromEitherSide) {
    const platform::EventPump fake{pumpWait, pumpWake, pumpPoll};
    platform::setTaskEventPump(FindTask(nullptr), &fake);
    pump.userSignal = 1u << AllocSignal(-1);
    const ULONG other = 1u << AllocSignal(-1);
    Task* self = FindTask(nullptr);

    // A signal from another task, raised while the task sleeps in its pump.
    std::thread signaller([&] {
        untilWaiting(self, other, true);
        Signal(self, other);
    });
    EXPECT_EQ(other, Wait(other | pump.userSignal));
    signaller.join();
    EXPECT_GE(pump.waitCalls, 1);
    EXPECT_EQ(1, pump.pollCalls);

    // A window event delivered by the pump raises the window's signal.
    {
        std::lock_guard<std::mutex> lock(pump.mutex);
        pump.userEvents = 1;
        pump.cv.notify_all();
    }
    EXPECT_EQ(pump.userSignal, Wait(other | pump.userSignal));
    EXPECT_EQ(2, pump.pollCalls);

    // Signals that arrive before Wait return at once, without blocking.
    const int waitsBefore = pump.waitCalls;
    Signal(self, other);
    EXPECT_EQ(other, Wait(other));
    EXPECT_EQ(waitsBefore, pump.waitCalls);
    platform::setTaskEventPump(self, nullptr);
}

TEST_F(ExecPumpTasks, NoWakeUpIsLostUnderManySignals) {
    const platform::EventPump fake{pumpWait, pumpWake, nullptr};
    Task* self = FindTask(nullptr);
    platform::setTaskEventPump(self, &fake);
    const ULONG mask = 1u << AllocSignal(-1);
    std::atomic<int> sent{0};
    std::thread signaller([&] {
        for (int i = 0; i < 2000; ++i) {
            Signal(self, mask);
            ++sent;
            while (sent.load() > 0 && i < 1999) std::this_thread::yield();  // one at a time
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(mask, Wait(mask)) << i;
        --sent;
    }
    signaller.join();
    EXPECT_EQ(0, pump.timeouts);
    platform::setTaskEventPump(self, nullptr);
}

TEST_F(ExecPumpTasks, APumpThatOnlyPollsIsPolledAndWaitSleepsOnItsOwn) {
    const platform::EventPump pollOnly{nullptr, nullptr, pumpPoll};
    Task* self = FindTask(nullptr);
    platform::setTaskEventPump(self, &pollOnly);
    const ULONG mask = 1u << AllocSignal(-1);
    std::thread signaller([&] {
        untilWaiting(self, mask);
        Signal(self, mask);
    });
    EXPECT_EQ(mask, waitFor(mask));
    signaller.join();
    EXPECT_EQ(1, pump.pollCalls);
    EXPECT_EQ(0, pump.waitCalls);
    platform::setTaskEventPump(self, nullptr);
    Signal(self, mask);
    EXPECT_EQ(mask, Wait(mask));
    EXPECT_EQ(1, pump.pollCalls) << "the pump is gone";
}

TEST_F(ExecPumpTasks, TimedWaitInThePumpEnds) {
    const platform::EventPump fake{pumpWait, pumpWake, nullptr};
    platform::setTaskEventPump(FindTask(nullptr), &fake);
    const ULONG mask = 1u << AllocSignal(-1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, waitFor(mask, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(0, pump.timeouts);
    platform::setTaskEventPump(FindTask(nullptr), nullptr);
}
}  // namespace
