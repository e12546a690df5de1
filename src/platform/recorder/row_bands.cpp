/*
 * Splits rows over the calling thread and helpers that sleep between runs. run publishes the work
 * under mutex_ and raises generation_ to wake them, then waits until pending_ has dropped to 0.
 */
#include "recorder/row_bands.h"

#include "support/threads.h"

namespace platform {

namespace {
// Multiplies before dividing, so the bands meet without gaps: 10 rows in 4 bands start at 0, 2, 5
// and 7. With fewer rows than bands some are empty.
int bandStart(int rows, int bands, int band) { return int(long(rows) * band / bands); }
}  // namespace

RowBands::RowBands(int bands) {
    // A helper that cannot start leaves its rows, and those of the bands
    // after it, to the helpers that did.
    for (int band = 1; band < bands; ++band) {
        std::thread helper;
        // Stopping at the first failure keeps band numbers contiguous, as bands() counts on.
        if (!platform::startThread(&helper, "zelmor rows", [this, band] { help(band); })) break;
        helpers_.push_back(std::move(helper));
    }
}

RowBands::~RowBands() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void RowBands::run(int rows, Work work, void* context) {
    const int n = bands();
    if (n > 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_ = rows;
        work_ = work;
        context_ = context;
        pending_ = n - 1;
        ++generation_;
    }
    start_.notify_all();
    work(context, 0, 0, bandStart(rows, n, 1));
    if (n > 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting for every helper keeps `context` valid while in use and lets none miss a
        // generation.
        done_.wait(lock, [&] { return pending_ == 0; });
    }
}

void RowBands::help(int band) {
    long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Comparing generations catches a run announced before this helper began to wait.
        start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const int n = bands(), rows = rows_;
        Work work = work_;
        void* context = context_;
        lock.unlock();
        work(context, band, bandStart(rows, n, band), bandStart(rows, n, band + 1));
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

}  // namespace platform
