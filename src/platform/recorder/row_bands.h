// A small pool of threads that runs one piece of work over bands of rows at
// once: the recorder's conversion of large frames.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class RowBands {
public:
    // Works on `band`'s rows [begin, end).
    using Work = void (*)(void* context, int band, int begin, int end);

    // Up to `bands` bands at once: the calling thread and bands - 1 helpers
    // (fewer when the system cannot start them all).
    explicit RowBands(int bands);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    int bands() const { return int(helpers_.size()) + 1; }
    // Splits [0, rows) into bands() bands of nearly equal size, runs them at
    // once (the calling thread takes the first) and returns when all are
    // done. One caller at a time.
    void run(int rows, Work work, void* context);

private:
    void help(int band);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    long generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    int rows_ = 0;
    Work work_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace platform
