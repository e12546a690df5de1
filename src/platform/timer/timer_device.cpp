// timer.device: the E-clock unit. Real time counts from the monotonic clock
// and completes requests from one timer thread that sleeps until the
// earliest deadline; virtual time completes each request at once on the
// caller's thread and advances the clock by exactly its ticks.
//
// Journal: SendIO(reqN, command, ev_hi, ev_lo).
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "timer.h"
#include "support/journal.h"
#include "exec/exec_internal.h"
#include "support/threads.h"

namespace {
constexpr BYTE IOERR_NOCMD = -3;

std::atomic<bool> virtualTime{false};
std::atomic<uint64_t> virtualTicks{0};

Device timerBase{{"timer.device", 51, 0, 0}};
Unit eclockUnit{UNIT_ECLOCK};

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

// The timer thread, started on the first real-time request and stopped when
// the process ends.
class TimerThread {
public:
    void add(Clock::time_point due, IORequest* request) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) thread_ = platform::startThread([this] {
            pthread_setname_np(pthread_self(), "zelmor timer");
            run();
        });
        queue_.push({due, serial_++, request});
        changed_.notify_one();
    }
    ~TimerThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Pending {
        Clock::time_point due;
        uint64_t serial;  // keeps requests of the same deadline in order
        IORequest* request;
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : serial > o.serial; }
    };
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (queue_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const Pending next = queue_.top();
            if (Clock::now() < next.due) {
                changed_.wait_until(lock, next.due);
                continue;
            }
            queue_.pop();
            lock.unlock();
            next.request->io_Error = 0;
            platform::completeIO(next.request);
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
    uint64_t serial_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
TimerThread& timerThread() {
    static TimerThread t;
    return t;
}

// OpenDevice fills in the device and the error; the unit is ours.
BYTE openTimer(ULONG unit, IORequest* request, ULONG) {
    if (unit != UNIT_ECLOCK) return platform::IOERR_OPENFAIL;
    request->io_Unit.set(MapAddress(&eclockUnit, sizeof eclockUnit));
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
    if (virtualTime.load()) {
        virtualTicks.fetch_add(ticks);
        request->io_Error = 0;
        platform::completeIO(request);
        return;
    }
    const uint64_t ns = ticksToNanoseconds(ticks);
    const auto now = Clock::now();
    // Far-future requests are clamped rather than overflowing the clock.
    const auto room = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now).count());
    timerThread().add(now + std::chrono::nanoseconds(ns < room ? ns : room), request);
}

platform::DeviceDriver timerDriver{"timer.device", &timerBase, openTimer, nullptr, beginTimer};
const bool timerRegistered = (platform::registerDevice(&timerDriver), true);
}  // namespace

void SetVirtualTime(bool on) { virtualTime.store(on); }
bool VirtualTime() { return virtualTime.load(); }

uint64_t EClockNow() {
    if (virtualTime.load()) return virtualTicks.load();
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
