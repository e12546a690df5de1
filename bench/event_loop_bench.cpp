// Runs the whole program headless on the muted demo for 10 s of real time
// and prints the frame rate, the error of each period and the CPU time the
// process used per second.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "graphics/present_hooks.h"
#include "headless_system.h"
#include "intuition/intuition_internal.h"
#include "player/player.h"
#include "support/backends.h"

namespace {

using Clock = std::chrono::steady_clock;
// One entry per present, appended by the listener in main; report() turns the gaps between
// neighbours into period errors.
std::vector<Clock::time_point> presents;
Clock::time_point started;
constexpr double kSeconds = 10.0;

// User plus system time of the whole process, all threads together; the microsecond parts are
// summed before scaling to seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

[[noreturn]] void report(int code) {
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    double cpu = cpuSeconds();
    std::vector<double> errors;
    // Starts at 1 because n presents give n - 1 gaps. The error has no sign: a gap of 70 ms
    // against 1/15 s (66.67 ms) counts as 3.33 ms, as would one of 63.33 ms.
    for (size_t i = 1; i < presents.size(); ++i)
        errors.push_back(std::abs(std::chrono::duration<double>(presents[i] - presents[i - 1]).count() - 1.0 / 15));
    std::sort(errors.begin(), errors.end());
    // Needs the sorted list and truncates to the lower rank: with 149 errors, 0.99 * 148 = 146.52
    // picks index 146. Without errors it gives 0.
    auto percentile = [&](double p) { return errors.empty() ? 0.0 : errors[size_t(p * double(errors.size() - 1))]; };
    std::printf("event loop, %.1f s headless on the muted demo (exit code %d)\n", wall, code);
    std::printf("  ticks per second:            %.2f\n", double(presents.size()) / wall);
    std::printf("  period error, median:        %.3f ms\n", percentile(0.5) * 1e3);
    std::printf("  period error, 99th pct:      %.3f ms\n", percentile(0.99) * 1e3);
    std::printf("  CPU time per second:         %.3f s\n", cpu / wall);
    // _exit() does not flush stdio buffers, so piped output would be lost without this.
    std::fflush(stdout);
    _exit(code);
}

}  // namespace

int main() {
    if (!startHeadlessSystem(true)) return 1;
    platform::setExitHandler(report);
    // About 150 presents are expected in 10 s at 15 per second, so the vector does not reallocate
    // during a normal run.
    presents.reserve(400);
    started = Clock::now();
    platform::addPresentListener([](const BitMap&, int, int) {
        presents.push_back(Clock::now());
        // Checked only when a frame is presented, so the run ends at the first present at or after
        // kSeconds.
        if (std::chrono::duration<double>(presents.back() - started).count() >= kSeconds) platform::requestQuit();
    });
    char name[] = "zelmor";
    char* argv[] = {name, nullptr};
    programMain(1, argv);
    report(1);
}
