// The 32-bit address map: round trips, interiors, re-registration, a full
// table, and resolution while other tasks map and unmap.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "address_map.h"

namespace {
// Checks a two-way table between host pointers and 32-bit addresses: a range is registered,
// translated in both directions and then removed. The tests share one table, so each unmaps what
// it mapped; entries left behind would take room that the full-table test counts on.
TEST(AddressMap, RoundTripsInsideTheObjectOnly) {
    static char object[100];
    const APTR32 a = MapAddress(object, sizeof object);
    ASSERT_NE(0u, a);
    EXPECT_EQ(object, ResolveAddress(a));
    EXPECT_EQ(object + 99, ResolveAddress(a + 99));
    EXPECT_EQ(a + 42, AddressOf(object + 42));
    EXPECT_EQ(nullptr, ResolveAddress(a + 100));
    EXPECT_EQ(0u, AddressOf(object + 100));
    EXPECT_EQ(a, MapAddress(object, 10)) << "the same base keeps its address";
    EXPECT_EQ(object + 99, ResolveAddress(a + 99)) << "and does not shrink";
    // One unmap ends the entry although the object was mapped twice: registrations are not
    // counted.
    UnmapAddress(object);
    EXPECT_EQ(nullptr, ResolveAddress(a));
    EXPECT_EQ(0u, AddressOf(object));
}

TEST(AddressMap, NullsAndUnknownAddresses) {
    EXPECT_EQ(0u, MapAddress(nullptr, 4));
    EXPECT_EQ(0u, AddressOf(nullptr));
    EXPECT_EQ(nullptr, ResolveAddress(0));
    EXPECT_EQ(nullptr, ResolveAddress(0x00000010));
    EXPECT_EQ(nullptr, ResolveAddress(0xFFFFFFFF));
    static int local;
    EXPECT_EQ(0u, AddressOf(&local));
    UnmapAddress(nullptr);
    UnmapAddress(&local);
}

TEST(AddressMap, AFullMapGivesZeroAndRecovers) {
    static char objects[400];
    std::vector<APTR32> given;
    for (char& c : objects) {
        const APTR32 a = MapAddress(&c, 1);
        // Zero means no room, so given.size() is then the index of the first object refused.
        if (!a) break;
        given.push_back(a);
    }
    EXPECT_LT(given.size(), 400u);
    EXPECT_GE(given.size(), 200u);
    EXPECT_EQ(0u, MapAddress(objects + given.size(), 1));
    UnmapAddress(objects);
    EXPECT_NE(0u, MapAddress(objects + given.size(), 1));
    // The bound is inclusive because objects[given.size()] was mapped after the recovery.
    for (size_t i = 0; i <= given.size(); ++i) UnmapAddress(objects + i);
    static char tooBig[1];
    // One byte over 16 MiB. The table has just been emptied, so this zero comes from the size.
    EXPECT_EQ(0u, MapAddress(tooBig, (size_t(16) << 20) + 1));
}

TEST(AddressMapTasks, ResolvesWhileOtherTasksMapAndUnmap) {
    static int stable[16];
    const APTR32 a = MapAddress(stable, sizeof stable);
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 3; ++t)
        churn.emplace_back([&stop] {
            std::vector<char> mine(32);
            while (!stop.load()) {
                for (auto& c : mine) MapAddress(&c, 1);
                for (auto& c : mine) {
                    APTR32 x = AddressOf(&c);
                    // A zero is accepted here, but an address once given must lead back to this
                    // thread's own byte.
                    if (x) { EXPECT_EQ(&c, ResolveAddress(x)); }
                }
                for (auto& c : mine) UnmapAddress(&c);
            }
        });
    for (int i = 0; i < 20000; ++i) {
        // Addresses count bytes and the pointer counts ints: with 4-byte ints, stable + 5 is a +
        // 20.
        ASSERT_EQ(stable + 5, ResolveAddress(a + 5 * sizeof(int)));
        ASSERT_EQ(a + 4, AddressOf(stable + 1));
    }
    stop = true;
    for (auto& t : churn) t.join();
    UnmapAddress(stable);
}
}  // namespace
