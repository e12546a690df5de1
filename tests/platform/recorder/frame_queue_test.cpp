// The recorder's queue: frames filled on several threads in any order are
// written in the order they were reserved, never more in flight than its
// depth; a failed write stops it; frames left out are skipped; buffers are
// made only while the writer is behind.
#include "recorder/frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using namespace platform;

TEST(FrameQueueTasks, FramesFilledOutOfOrderAreWrittenInOrder) {
    std::vector<int> written;
    FrameQueue queue(4, 3, [&](const uint8_t* frame, size_t size, long number) {
        int value;
        EXPECT_EQ(size, 4u);
        std::memcpy(&value, frame, 4);
        EXPECT_EQ(value, int(number));
        written.push_back(value);
        return true;
    });
    constexpr int kFrames = 300;
    std::vector<std::thread> fillers;
    for (int i = 0; i < kFrames; i += 3) {
        // Three frames at a time, completed last first from threads of their own.
        FrameQueue::Ticket tickets[3];
        for (FrameQueue::Ticket& t : tickets) {
            t = queue.reserve();
            ASSERT_NE(t.frame, nullptr);
            const int value = int(t.number);
            std::memcpy(t.frame, &value, 4);
        }
        for (int k = 2; k >= 0; --k) fillers.emplace_back([&queue, t = tickets[k]] { queue.complete(t); });
        for (std::thread& f : fillers) f.join();
        fillers.clear();
    }
    EXPECT_TRUE(queue.finish());
    ASSERT_EQ(written.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(written[size_t(i)], i);
}

TEST(FrameQueueTasks, AFailedWriteStopsTheQueueAndSkippedFramesAreLeftOut) {
    std::atomic<int> writes{0};
    FrameQueue queue(1, 2, [&](const uint8_t* frame, size_t, long) {
        ++writes;
        return frame[0] != 'x';
    });
    FrameQueue::Ticket a = queue.reserve();
    a.frame[0] = 'a';
    queue.complete(a, false);  // left out: never written
    FrameQueue::Ticket b = queue.reserve();
    b.frame[0] = 'x';
    queue.complete(b);
    // Once the writer has failed, no more frames are taken.
    FrameQueue::Ticket c;
    for (int i = 0; i < 100000; ++i) {
        c = queue.reserve();
        if (!c.frame) break;
        c.frame[0] = 'c';
        queue.complete(c);
    }
    EXPECT_EQ(c.frame, nullptr);
    EXPECT_TRUE(queue.failed());
    EXPECT_FALSE(queue.finish());
    EXPECT_EQ(writes.load(), 1);
}

TEST(FrameQueueTasks, OneBufferGoesRoundWhileTheWriterKeepsUpAndTheQueueGrowsWhileItIsBehind) {
    std::mutex m;
    std::condition_variable changed;
    long written = 0;
    bool held = false;  // the writer waits while held
    std::vector<int> values;
    FrameQueue queue(4, 5, [&](const uint8_t* frame, size_t, long) {
        int value;
        std::memcpy(&value, frame, 4);
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return !held; });
        values.push_back(value);
        ++written;
        changed.notify_all();
        return true;
    });
    auto add = [&](int value) {
        FrameQueue::Ticket t = queue.reserve();
        ASSERT_NE(t.frame, nullptr);
        std::memcpy(t.frame, &value, 4);
        queue.complete(t);
    };
    auto awaitWritten = [&](long n) {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return written >= n; }));
    };
    // Each frame written before the next is taken: the buffer written last
    // is filled again (a second one at most, should the next frame come
    // before the writer has handed its buffer back), not one per place.
    for (int i = 0; i < 10; ++i) {
        add(i);
        awaitWritten(i + 1);
    }
    EXPECT_LE(queue.buffersMade(), 2);
    // The writer stuck on frame 10: the next four still find buffers, made
    // for them, and the queue never holds more than its depth.
    {
        std::lock_guard<std::mutex> lock(m);
        held = true;
    }
    for (int i = 10; i < 15; ++i) add(i);
    EXPECT_EQ(queue.buffersMade(), 5);
    {
        std::lock_guard<std::mutex> lock(m);
        held = false;
    }
    changed.notify_all();
    for (int i = 15; i < 40; ++i) add(i);
    EXPECT_TRUE(queue.finish());
    EXPECT_EQ(queue.buffersMade(), 5);
    ASSERT_EQ(values.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(values[size_t(i)], i);
}

}  // namespace
