// Counts heap allocations per live frame, thread by thread: the whole
// program runs headless in real time on the demo (with sound, published
// from the audio output's thread; or --mute, published by the player task)
// and every malloc, calloc and realloc of the process (operator new goes
// through malloc) is counted on the thread that made it, over 150 frames
// after 30 frames of warm-up. The player's and the timer's threads run only
// our code; the program's task also runs Mesa and SDL, and the audio thread
// SDL.
//
// Before that, the frame timer's own round on the calling task (SendIO of a
// period on the E-clock unit, then WaitIO) is counted alone, over 100
// periods of a millisecond.
//
// Usage: live_allocations_bench [--mute]   (SDL_AUDIODRIVER defaults to dummy)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "timer.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void __libc_free(void* memory);
}

namespace {

constexpr int kWarmUpFrames = 30;
constexpr int kCountedFrames = 150;
constexpr int kSlots = 128;

struct Slot {
    std::atomic<long> allocations{0};
    pid_t thread = 0;
};
Slot slots[kSlots];
std::atomic<int> slotsUsed{0};
std::atomic<bool> counting{false};
thread_local int tSlot = -1;

void noteAllocation() {
    if (!counting.load(std::memory_order_relaxed)) return;
    if (tSlot < 0) {
        const int slot = slotsUsed.fetch_add(1);
        tSlot = slot < kSlots ? slot : kSlots - 1;
        if (slot < kSlots) slots[slot].thread = gettid();
    }
    slots[tSlot].allocations.fetch_add(1, std::memory_order_relaxed);
}

int frames = 0;
const char* what = "";

// The allocations of 100 timer rounds, on this task and on the timer thread.
void countTimerRounds() {
    MsgPort* port = CreateMsgPort();
    auto* request = reinterpret_cast<timerequest*>(CreateIORequest(port, sizeof(timerequest)));
    if (!request || OpenDevice("timer.device", UNIT_ECLOCK, &request->tr_node, 0) != 0) {
        std::printf("timer rounds: the timer device does not open\n");
        return;
    }
    auto round = [&] {
        request->tr_node.io_Command = TR_ADDREQUEST;
        request->tr_time.ev_hi = 0;
        request->tr_time.ev_lo = TIMER_ECLOCK_FREQUENCY / 1000;
        SendIO(&request->tr_node);
        WaitIO(&request->tr_node);
    };
    round();  // the timer thread starts, its queue and the in-flight list grow
    constexpr int kRounds = 100;
    counting.store(true);
    for (int i = 0; i < kRounds; ++i) round();
    counting.store(false);
    long total = 0;
    for (int i = 0; i < std::min(slotsUsed.load(), kSlots); ++i) total += slots[i].allocations.exchange(0);
    std::printf("heap allocations per frame-timer round (SendIO + WaitIO, both threads): %.2f\n",
                double(total) / kRounds);
    CloseDevice(&request->tr_node);
    DeleteIORequest(&request->tr_node);
    DeleteMsgPort(port);
}

void report() {
    counting.store(false);
    std::printf("heap allocations per live frame, %s, %d frames after %d (headless, real time)\n", what, kCountedFrames,
                kWarmUpFrames);
    // Every thread alive now, with its count; then counts of threads that
    // have ended.
    const int used = std::min(slotsUsed.load(), kSlots);
    std::vector<bool> listed(size_t(used), false);
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            const pid_t tid = pid_t(std::atol(entry->d_name));
            std::string name;
            std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
            long count = 0;
            for (int i = 0; i < used; ++i)
                if (slots[i].thread == tid) {
                    count += slots[i].allocations.load();
                    listed[size_t(i)] = true;
                }
            std::printf("  %-20s %10.2f\n", name.c_str(), double(count) / kCountedFrames);
        }
        closedir(tasks);
    }
    for (int i = 0; i < used; ++i)
        if (!listed[size_t(i)])
            std::printf("  %-20s %10.2f\n", "(ended thread)", double(slots[i].allocations.load()) / kCountedFrames);
    std::fflush(stdout);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
    noteAllocation();
    return __libc_realloc(memory, size);
}
void free(void* memory) { __libc_free(memory); }
}

int main(int argc, char** argv) {
    const bool mute = argc > 1 && std::strcmp(argv[1], "--mute") == 0;
    what = mute ? "muted demo (the player task publishes)" : "demo with sound (the output's thread publishes)";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!startHeadlessSystem(mute, countTimerRounds)) return 1;
    platform::addPresentListener([](const BitMap&, int, int) {
        ++frames;
        if (frames == kWarmUpFrames) counting.store(true);
        if (frames == kWarmUpFrames + kCountedFrames) {
            report();
            platform::requestQuit();
        }
    });
    char name[] = "zelmor";
    char* programArgv[] = {name, nullptr};
    programMain(1, programArgv);
    return 0;
}
