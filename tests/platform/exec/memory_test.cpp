// AllocVec and FreeVec: cleared, mapped memory.
#include <gtest/gtest.h>

#include <cstring>

#include "exec.h"
#include "exec/exec_private.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
// Follows blocks from AllocVec to FreeVec: their contents, their 32-bit address and their journal
// lines. An address resolves only inside the block and only until it is freed.
TEST(ExecMemory, ClearedBlocksAreMappedUntilFreed) {
    journal::enable(true);
    auto* block = static_cast<UBYTE*>(AllocVec(56, MEMF_PUBLIC | MEMF_CLEAR));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 56; ++i) ASSERT_EQ(0, block[i]);
    const APTR32 address = AddressOf(block);
    ASSERT_NE(0u, address);
    // Offset 52 lies inside the 56 bytes; offset 56 is the first one past them and must not
    // resolve.
    EXPECT_EQ(block + 52, ResolveAddress(address + 52));
    EXPECT_EQ(nullptr, ResolveAddress(address + 56));
    // Fetched before FreeVec, as the block may not be asked about afterwards.
    const std::string id = "mem" + std::to_string(platform::exec::blockSerial(block));
    FreeVec(block);
    EXPECT_EQ(nullptr, ResolveAddress(address));
    EXPECT_EQ((std::vector<std::string>{"AllocVec(56, 0x10001) -> " + id, "FreeVec(" + id + ")"}), journal::lines());
}

TEST(ExecMemory, ZeroBytesAndFaultGiveNull) {
    EXPECT_EQ(nullptr, AllocVec(0, MEMF_CLEAR));
    // With 1, 1 the next call passes, the one after it fails and the third passes again.
    faults::set("AllocVec", 1, 1);
    void* first = AllocVec(8, 0);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, AllocVec(8, 0));
    void* third = AllocVec(8, 0);
    EXPECT_NE(nullptr, third);
    FreeVec(first);
    FreeVec(third);
    FreeVec(nullptr);
}

TEST(ExecMemory, LargeBlocksWork) {
    // Beyond the 16 MiB of one mapped object: usable, but without an address.
    auto* big = static_cast<UBYTE*>(AllocVec(20u << 20, MEMF_CLEAR));
    ASSERT_NE(nullptr, big);
    // Reads the last of the 20971520 bytes, so clearing must reach the very end.
    EXPECT_EQ(0, big[(20u << 20) - 1]);
    EXPECT_EQ(0u, AddressOf(big));
    FreeVec(big);
}
}  // namespace
