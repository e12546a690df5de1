// The media controls' state: one record, made on first use and never
// destroyed. Which task touches each part is written on it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "mpris/media_controls.h"

namespace platform::mpris {

struct MprisState {
    // The launcher's task: the thread, started and ended by it.
    std::thread thread;
    // An eventfd that wakes the thread: the status changed, or it is to end.
    // Made by the first start and never closed, so that a late
    // mediaStatusChanged never writes into a descriptor reused since.
    std::atomic<int> wakeFd{-1};
    std::atomic<bool> stopping{false};

    // The controls' thread only, while it runs (the launcher's task sets the
    // player before the thread starts and clears it after it has ended).
    platform::MediaPlayer player;
    platform::MediaStatus shown;  // as the bus last heard of it
    std::string askedName;  // the bus name last asked for

    // Any task, under `mutex`: how far the thread has come, and the bus
    // name it holds.
    std::mutex mutex;
    std::condition_variable changed;
    enum class Stage { Off, Connecting, OnTheBus, NoBus } stage = Stage::Off;
    std::string busName;
};

MprisState& state();

}  // namespace platform::mpris
