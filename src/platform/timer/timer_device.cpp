// timer.device: the E-clock unit. Real time counts from the monotonic clock
// and completes requests from one timer thread that sleeps until the
// earliest deadline; virtual time completes each request at once on the
// caller's thread and advances the clock by exactly its ticks.
//
// Journal: SendIO(reqN, command, ev_hi, ev_lo).
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "exec/exec_internal.h"
#include "support/backends.h"
#include "support/journal.h"
#include "support/threads.h"
#include "timer.h"
#include "timer/timer_testing.h"

namespace {
constexpr BYTE IOERR_NOCMD = -3;

constexpr uint64_t kNsPerSecond = 1000000000u;
// Both conversions split off whole seconds so that no product overflows.
uint64_t nanosecondsToTicks(uint64_t ns) {
    return ns / kNsPerSecond * TIMER_ECLOCK_FREQUENCY + ns % kNsPerSecond * TIMER_ECLOCK_FREQUENCY / kNsPerSecond;
}
// Rounded up, so a request never ends before its last tick.
uint64_t ticksToNanoseconds(uint64_t ticks) {
    const uint64_t rest = ticks % TIMER_ECLOCK_FREQUENCY * kNsPerSecond;
    return ticks / TIMER_ECLOCK_FREQUENCY * kNsPerSecond + (rest + TIMER_ECLOCK_FREQUENCY - 1) / TIMER_ECLOCK_FREQUENCY;
}

using Clock = std::chrono::steady_clock;

// Real-time requests. A request is completed by its reply task itself when
// that task waits (exec's Wait asks for its deadline and runs what is due,
// platform::TaskDeadlines), so that no other thread wakes to complete it and
// wake the task in turn: one wake-up per deadline, the task's own. The timer
// thread, started on the first real-time request and stopped when the
// process ends, completes what its task has not taken by a short grace after
// the deadline (a task busy elsewhere, or one that polls with CheckIO). It
// sleeps in a timerfd armed for the earliest such moment, so it wakes only
// for those: adding or taking a request never wakes it. After the first
// requests nothing is allocated. Without the thread (the system could not
// start it) a request waits for its own task.
class TimerThread {
public:
    // How long after its deadline a request waits for its own task.
    static constexpr std::chrono::nanoseconds kGrace = std::chrono::milliseconds(5);

    void add(Clock::time_point due, IORequest* request) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) start();
        pending_.push_back({due, serial_++, request, platform::replyTaskOf(request)});
        std::push_heap(pending_.begin(), pending_.end(), std::greater<Pending>());
        armEarliest();
    }
    // The earliest deadline of the requests that reply to `task`.
    std::optional<Clock::time_point> nextFor(Task* task) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Clock::time_point> earliest;
        for (const Pending& p : pending_)
            if (p.owner == task && (!earliest || p.due < *earliest)) earliest = p.due;
        return earliest;
    }
    // Completes the requests of `task` that are due (on that task).
    void runDueFor(Task* task) {
        completeDue([task](const Pending& p) { return p.owner == task; }, false);
    }
    // For the tests: how many requests this thread completed, and the grace.
    uint64_t completedByThread() const { return completedByThread_.load(std::memory_order_relaxed); }
    void setGrace(std::chrono::nanoseconds grace) {
        std::lock_guard<std::mutex> lock(mutex_);
        graceNs_.store(grace.count(), std::memory_order_relaxed);
        if (thread_.joinable()) armEarliest();
    }
    ~TimerThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            if (thread_.joinable()) arm(Clock::time_point{});  // long past: at once
        }
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }

private:
    struct Pending {
        Clock::time_point due;
        uint64_t serial;  // keeps requests of the same deadline in order
        IORequest* request;
        Task* owner;  // the task its reply goes to (may complete it itself)
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : serial > o.serial; }
    };
    // Called with the mutex held. When the system cannot start the thread
    // (or make its timerfd) the requests are still completed, each by its
    // own task when that task waits; the next request tries again.
    void start() {
        if (fd_ < 0) fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (fd_ >= 0) platform::startThread(&thread_, "zelmor timer", [this] { run(); });
    }
    // When the timer thread must complete a request itself.
    Clock::time_point backstop(const Pending& p) const {
        return p.owner ? p.due + std::chrono::nanoseconds(graceNs_.load(std::memory_order_relaxed)) : p.due;
    }

    // Arms the timerfd for the earliest backstop, or disarms it when nothing
    // is pending. Called with the mutex held.
    void armEarliest() {
        if (fd_ < 0) return;
        if (pending_.empty()) {
            const itimerspec none{};
            timerfd_settime(fd_, TFD_TIMER_ABSTIME, &none, nullptr);
            return;
        }
        Clock::time_point earliest = backstop(pending_.front());
        for (const Pending& p : pending_) earliest = std::min(earliest, backstop(p));
        arm(earliest);
    }
    // Sets the timerfd to expire at `due` (steady_clock is CLOCK_MONOTONIC);
    // a time already past expires at once. Called with the mutex held.
    void arm(Clock::time_point due) {
        const auto ns = std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    }
    // Completes, in deadline order, every pending request that `mine` picks
    // and whose deadline (`late`: its backstop) has passed; then arms the
    // timerfd for what is left.
    template <typename Mine>
    void completeDue(Mine mine, bool late) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto now = Clock::now();
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (!mine(*it) || (late ? backstop(*it) : it->due) > now) continue;
                if (next == pending_.end() || *next > *it) next = it;
            }
            if (next == pending_.end()) break;
            IORequest* request = next->request;
            pending_.erase(next);
            std::make_heap(pending_.begin(), pending_.end(), std::greater<Pending>());
            lock.unlock();
            request->io_Error = 0;
            if (late) completedByThread_.fetch_add(1, std::memory_order_relaxed);
            platform::completeIO(request);
            lock.lock();
        }
        if (!stop_) armEarliest();
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            lock.unlock();
            uint64_t expirations = 0;
            const ssize_t got = read(fd_, &expirations, sizeof expirations);
            if (got < 0 && errno != EINTR) {
                std::perror("zelmor: timer.device: read");
                std::abort();
            }
            completeDue([](const Pending&) { return true; }, true);
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::vector<Pending> pending_;  // a heap by deadline (earliest first)
    uint64_t serial_ = 0;
    bool stop_ = false;
    int fd_ = -1;
    std::atomic<int64_t> graceNs_{kGrace.count()};
    std::atomic<uint64_t> completedByThread_{0};  // for the tests
    std::thread thread_;
};
BYTE openTimer(ULONG unit, IORequest* request, ULONG);
void beginTimer(IORequest* request);

// timer.device's state: made on first use, destroyed when the process ends
// (the timer thread's destructor stops and joins it). The clock's switch and
// ticks are lock-free, for any task; the thread has its own lock.
struct TimerState {
    std::atomic<bool> virtualTime{false};
    std::atomic<uint64_t> virtualTicks{0};  // the E-clock in virtual time
    Device base{{"timer.device", 51, 0, 0}};
    Unit eclockUnit{UNIT_ECLOCK};
    platform::DeviceDriver driver{"timer.device", &base, openTimer, nullptr, beginTimer};
    TimerThread thread;
};
// The one record; any task.
TimerState& state() {
    static TimerState s;
    return s;
}

std::optional<Clock::time_point> nextForTask(Task* task) { return state().thread.nextFor(task); }
void runDueForTask(Task* task) { state().thread.runDueFor(task); }
const platform::TaskDeadlines taskDeadlines{nextForTask, runDueForTask};

// OpenDevice fills in the device and the error; the unit is ours.
BYTE openTimer(ULONG unit, IORequest* request, ULONG) {
    if (unit != UNIT_ECLOCK) return platform::IOERR_OPENFAIL;
    request->io_Unit.set(MapAddress(&state().eclockUnit, sizeof state().eclockUnit));
    return 0;
}

void beginTimer(IORequest* request) {
    auto* tr = reinterpret_cast<timerequest*>(request);
    const bool addRequest = request->io_Command == TR_ADDREQUEST &&
                            request->io_Message.mn_Length.get() >= sizeof(timerequest);
    if (journal::on())
        journal::recordf("SendIO(%s, %u, %u, %u)", platform::requestId(request).c_str(), unsigned(request->io_Command),
                         addRequest ? unsigned(tr->tr_time.ev_hi) : 0u, addRequest ? unsigned(tr->tr_time.ev_lo) : 0u);
    if (!addRequest) {
        request->io_Error = IOERR_NOCMD;
        platform::completeIO(request);
        return;
    }
    const uint64_t ticks = (uint64_t(tr->tr_time.ev_hi) << 32) | tr->tr_time.ev_lo;
    if (state().virtualTime.load()) {
        state().virtualTicks.fetch_add(ticks);
        request->io_Error = 0;
        platform::completeIO(request);
        return;
    }
    const uint64_t ns = ticksToNanoseconds(ticks);
    const auto now = Clock::now();
    // Far-future requests are clamped rather than overflowing the clock.
    const auto room = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now).count());
    // From the first real-time request on, waiting tasks complete their own.
    static const bool ownDeadlines = (platform::setTaskDeadlines(&taskDeadlines), true);
    (void)ownDeadlines;
    state().thread.add(now + std::chrono::nanoseconds(ns < room ? ns : room), request);
}

}  // namespace

platform::DeviceDriver* platform::timerDeviceDriver() { return &state().driver; }

uint64_t platform::timer::completedByTheTimerThread() { return state().thread.completedByThread(); }
void platform::timer::setGrace(std::chrono::nanoseconds grace) { state().thread.setGrace(grace); }
std::chrono::nanoseconds platform::timer::defaultGrace() { return TimerThread::kGrace; }

void SetVirtualTime(bool on) { state().virtualTime.store(on); }
bool VirtualTime() { return state().virtualTime.load(); }

uint64_t EClockNow() {
    if (state().virtualTime.load()) return state().virtualTicks.load();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return nanosecondsToTicks(uint64_t(ns));
}

ULONG ReadEClock(Device*, EClockVal* dest) {
    if (dest) {
        const uint64_t now = EClockNow();
        dest->ev_hi = ULONG(now >> 32);
        dest->ev_lo = ULONG(now);
    }
    return TIMER_ECLOCK_FREQUENCY;
}
