// Signals across tasks, signal allocation, and Wait through an event pump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "exec.h"
#include "exec/exec_private.h"
#include "support/eventually.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
using namespace std::chrono_literals;

ULONG waitFor(ULONG mask, std::chrono::milliseconds limit = kPatience) {
    return platform::exec::waitSignals(mask, std::chrono::steady_clock::now() + limit);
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
    Task* child = CreateTask(
        "pingpong",
        [](void*) {
            p.pong = 1u << AllocSignal(-1);
            readyFlag->store(true);
            Signal(p.parent, p.ping);
            for (int i = 0; i < p.rounds; ++i) {
                if (!waitFor(p.pong)) return;
                Signal(p.parent, p.ping);
            }
        },
        nullptr);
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

// The scheduler's state of this process's thread `tid`: 'S' while it
// sleeps, 'R' once it runs or has been woken.
char threadState(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

TEST(ExecTasks, AQuietSignalEndsNoWaitButComesWithTheNextWakeUp) {
    static Task* parent;
    static pid_t parentThread;
    static ULONG quiet, loud;
    parent = FindTask(nullptr);
    parentThread = gettid();
    quiet = 1u << AllocSignal(-1);
    loud = 1u << AllocSignal(-1);
    static std::atomic<bool> stillWaiting;
    stillWaiting = false;
    Task* child = CreateTask(
        "quiet",
        [](void*) {
            auto waiting = [] {
                std::lock_guard<std::mutex> lock(parent->mutex);
                return parent->waitingFor == (quiet | loud);
            };
            auto asleep = [] { return threadState(parentThread) == 'S'; };
            eventually([&] { return waiting() && asleep(); });
            for (int i = 0; i < 100; ++i) platform::signalQuietly(parent, quiet);
            // A thread that is woken is marked runnable before the call that
            // woke it returns, so a parent still asleep and still inside its
            // Wait was not woken by any of them.
            stillWaiting = asleep() && waiting();
            Signal(parent, loud);
        },
        nullptr);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(quiet | loud, waitFor(quiet | loud)) << "the quiet signal arrives with the loud one";
    JoinTask(child);
    EXPECT_TRUE(stillWaiting.load()) << "the quiet signals did not end the wait";
    // Raised before a Wait, it ends that Wait at once like any signal.
    platform::signalQuietly(parent, quiet);
    EXPECT_EQ(quiet, waitFor(quiet, 0ms));
}

// A fake window system: its connection is a pipe; a byte written to it is
// a window event, and `buffered` counts events it has read already and
// keeps (as Xlib does), which poll() on the pipe cannot see. deliver()
// raises the user signal once for every event it finds.
struct FakePump {
    int pipe[2] = {-1, -1};
    std::atomic<int> buffered{0};
    std::atomic<int> deliveries{0};
    ULONG userSignal = 0;
};
FakePump pump;

// Waits until `task` is inside a Wait for all of `mask`, and, with
// `inPump`, asleep in its event pump; false when it never gets there.
bool untilWaiting(Task* task, ULONG mask, bool inPump = false) {
    return eventually([&] {
        std::lock_guard<std::mutex> lock(task->mutex);
        return (task->waitingFor & mask) == mask && (!inPump || task->inPump);
    });
}

void pumpDeliver() {
    ++pump.deliveries;
    char bytes[16];
    int events = pump.buffered.exchange(0);
    for (ssize_t n; (n = read(pump.pipe[0], bytes, sizeof bytes)) > 0;) events += int(n);
    if (events) Signal(FindTask(nullptr), pump.userSignal);
}
int pumpConnection() { return pump.pipe[0]; }

class ExecPumpTasks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, pipe2(pump.pipe, O_NONBLOCK | O_CLOEXEC));
        pump.buffered = 0;
        pump.deliveries = 0;
        pump.userSignal = 1u << AllocSignal(-1);
        other = 1u << AllocSignal(-1);
        const platform::EventPump fake{pumpDeliver, pumpConnection};
        platform::setTaskEventPump(self, &fake);
    }
    void TearDown() override {
        platform::setTaskEventPump(self, nullptr);
        FreeSignal(__builtin_ctz(pump.userSignal));
        FreeSignal(__builtin_ctz(other));
        close(pump.pipe[0]);
        close(pump.pipe[1]);
    }
    Task* self = FindTask(nullptr);
    ULONG other = 0;
};

TEST_F(ExecPumpTasks, WaitSleepsOnTheConnectionAndWakesForSignalsFromEitherSide) {
    // A signal from another task, raised while the task sleeps in poll().
    std::thread signaller([&] {
        untilWaiting(self, other, true);
        Signal(self, other);
    });
    EXPECT_EQ(other, waitFor(other | pump.userSignal));
    signaller.join();
    EXPECT_GE(pump.deliveries.load(), 1);

    // A window event on the connection raises the window's signal.
    std::thread user([&] {
        untilWaiting(self, pump.userSignal, true);
        ASSERT_EQ(1, write(pump.pipe[1], "e", 1));
    });
    EXPECT_EQ(pump.userSignal, waitFor(other | pump.userSignal));
    user.join();

    // Signals that arrive before Wait return at once, after one delivery.
    const int before = pump.deliveries.load();
    Signal(self, other);
    EXPECT_EQ(other, Wait(other));
    EXPECT_EQ(before + 1, pump.deliveries.load());
}

TEST_F(ExecPumpTasks, EventsTheWindowSystemHasBufferedAreDeliveredBeforeSleeping) {
    pump.buffered = 1;
    EXPECT_EQ(pump.userSignal, waitFor(pump.userSignal));
}

TEST_F(ExecPumpTasks, NoWakeUpIsLostUnderManySignals) {
    std::atomic<int> sent{0};
    std::thread signaller([&] {
        for (int i = 0; i < 2000; ++i) {
            Signal(self, other);
            ++sent;
            while (sent.load() > 0 && i < 1999) std::this_thread::yield();  // one at a time
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(other, waitFor(other)) << "a lost wake-up at " << i;
        --sent;
    }
    signaller.join();
}

TEST_F(ExecPumpTasks, APumpWithoutConnectionDeliversAndWaitSleepsOnItsOwn) {
    const platform::EventPump deliverOnly{pumpDeliver, nullptr};
    platform::setTaskEventPump(self, &deliverOnly);
    std::thread signaller([&] {
        untilWaiting(self, other);
        Signal(self, other);
    });
    EXPECT_EQ(other, waitFor(other));
    signaller.join();
    EXPECT_EQ(1, pump.deliveries.load());
    platform::setTaskEventPump(self, nullptr);
    Signal(self, other);
    EXPECT_EQ(other, Wait(other));
    EXPECT_EQ(1, pump.deliveries.load()) << "the pump is gone";
}

// A pump with timed events of its own (a window's ticks): Wait delivers by
// the pump's deadline though nothing else wakes the task, with a connection
// and without one.
std::atomic<int64_t> pumpDueNs{0};
void deliverWhenDue() {
    ++pump.deliveries;
    const int64_t due = pumpDueNs.load();
    if (due && std::chrono::steady_clock::now().time_since_epoch() >= std::chrono::nanoseconds(due)) {
        pumpDueNs = 0;
        Signal(FindTask(nullptr), pump.userSignal);
    }
}
std::optional<std::chrono::steady_clock::time_point> pumpDeadline() {
    const int64_t due = pumpDueNs.load();
    if (!due) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due));
}

TEST_F(ExecPumpTasks, WaitDeliversByThePumpsDeadlineWhenNothingElseWakesIt) {
    const platform::EventPump withConnection{deliverWhenDue, pumpConnection, pumpDeadline};
    const platform::EventPump withoutConnection{deliverWhenDue, nullptr, pumpDeadline};
    for (const platform::EventPump* fake : {&withConnection, &withoutConnection}) {
        platform::setTaskEventPump(self, fake);
        pump.deliveries = 0;
        pumpDueNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        (std::chrono::steady_clock::now() + 30ms).time_since_epoch())
                        .count();
        EXPECT_EQ(pump.userSignal, waitFor(other | pump.userSignal)) << (fake->connection ? "poll" : "condition");
        EXPECT_GE(pump.deliveries.load(), 2) << "at the start and at the deadline";
    }
    pumpDueNs = 0;
}

TEST_F(ExecPumpTasks, TimedWaitOnTheConnectionEnds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, waitFor(other, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}
}  // namespace
