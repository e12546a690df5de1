// The recorder's queue: frames filled on several threads in any order are
// written in the order they were reserved, never more in flight than its
// depth; a failed write stops it; frames left out are skipped.
#include "recorder/frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
