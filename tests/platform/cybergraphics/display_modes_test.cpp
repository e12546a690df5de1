// Display modes: the best mode for a size and depth, mode attributes, the
// faked public screen depth.
#include "platform/intuition/headless_fixture.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
using CyberModes = HeadlessIntuition;

// Asks for a mode through the same tag call a program would use. The result is a mode ID, or
// INVALID_ID when no mode is large enough. Sizes are unsigned, so ULONG(-1) stands for a huge
// width and not a negative one.
ULONG best(ULONG width, ULONG height, ULONG depth) {
    TagItem tags[] = {
        {CYBRBIDTG_NominalWidth, width}, {CYBRBIDTG_NominalHeight, height}, {CYBRBIDTG_Depth, depth}, {TAG_DONE, 0}};
    return BestCModeIDTagList(tags);
}
// IDs follow the order of the mode table, so mode(2) is the third entry, 0x5A000002 in the journal
// text below.
constexpr ULONG mode(int index) { return platform::displaymodes::kFirstModeId + ULONG(index); }

TEST_F(CyberModes, BestModeIsTheSmallestThatHoldsTheSizeThenTheClosestDepth) {
    // Deliberately unsorted, so that taking the first fit or the last entry would give wrong
    // answers.
    platform::setDisplayModesForTests(
        {{1920, 1080, 32}, {640, 480, 16}, {640, 480, 32}, {800, 600, 24}, {1280, 1024, 32}});
    const struct {
        // For 640 x 480 at depth 24, depths 16 and 32 are equally far away and the deeper one
        // wins. 1280 x 1025 is one row too tall for mode 4 and moves on to 1920 x 1080. 100 x 1200
        // fits no mode by height alone.
        ULONG width, height, depth, expected;
    } cases[] = {
        {640, 480, 32, mode(2)},     {640, 480, 16, mode(1)},          {640, 480, 24, mode(2)},
        {320, 240, 16, mode(1)},     {700, 500, 32, mode(3)},          {1280, 1024, 16, mode(4)},
        {1280, 1025, 32, mode(0)},   {1920, 1080, 8, mode(0)},         {2000, 100, 32, INVALID_ID},
        {100, 1200, 32, INVALID_ID}, {ULONG(-1), 240, 16, INVALID_ID},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, best(c.width, c.height, c.depth)) << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(
        "BestCModeIDTagList(CYBRBIDTG_NominalWidth=640, CYBRBIDTG_NominalHeight=480, CYBRBIDTG_Depth=32) -> "
        "0x5A000002",
        journal::lines()[0]);
    // Index 8 is the ninth case, 2000 x 100, so the journal must hold one line per call in order.
    EXPECT_EQ(
        "BestCModeIDTagList(CYBRBIDTG_NominalWidth=2000, CYBRBIDTG_NominalHeight=100, CYBRBIDTG_Depth=32) -> "
        "0xFFFFFFFF",
        journal::lines()[8]);
}

TEST_F(CyberModes, AttributesOfModes) {
    platform::setDisplayModesForTests({{1024, 768, 24}, {800, 600, 16}});
    EXPECT_EQ(800u, GetCyberIDAttr(CYBRIDATTR_WIDTH, mode(1)));
    EXPECT_EQ(600u, GetCyberIDAttr(CYBRIDATTR_HEIGHT, mode(1)));
    EXPECT_EQ(16u, GetCyberIDAttr(CYBRIDATTR_DEPTH, mode(1)));
    EXPECT_EQ(24u, GetCyberIDAttr(CYBRIDATTR_DEPTH, mode(0)));
    // Index 2 is one past a table of two. Failure is all bits set, which cannot be mistaken for a
    // real size or depth.
    EXPECT_EQ(0xFFFFFFFFu, GetCyberIDAttr(CYBRIDATTR_DEPTH, mode(2)));
    EXPECT_EQ(0xFFFFFFFFu, GetCyberIDAttr(CYBRIDATTR_DEPTH, INVALID_ID));
    EXPECT_EQ(0xFFFFFFFFu, GetCyberIDAttr(CYBRIDATTR_DEPTH, 0));
    Screen* pub = LockPubScreen(nullptr);
    ASSERT_NE(nullptr, pub);
    EXPECT_EQ(1024, pub->Width);
    EXPECT_EQ(mode(0), GetVPModeID(&pub->ViewPort)) << "the public screen shows the desktop mode";
    UnlockPubScreen(nullptr, pub);
}

// Sets no mode table, so the fixture's default applies: one mode that holds 1920 x 1080 but not
// 1280 rows.
TEST_F(CyberModes, VirtualScreenIsTheOnlyHeadlessMode) {
    EXPECT_EQ(mode(0), best(640, 480, 16));
    EXPECT_EQ(mode(0), best(1920, 1080, 32));
    EXPECT_EQ(INVALID_ID, best(1280, 1280, 32)) << "taller than the virtual screen";
    // A failed search passed straight on as the mode ID must make the screen fail to open too.
    std::vector<TagItem> stags = screenTags(1280, 1280, 32, best(1280, 1280, 32));
    EXPECT_EQ(nullptr, OpenScreenTagList(nullptr, stags.data()));
    // The size fitted a moment ago, so INVALID_ID here comes from the fault alone.
    faults::set("BestCModeIDTagList");
    EXPECT_EQ(INVALID_ID, best(640, 480, 32));
}

TEST_F(CyberModes, FakedPublicScreenDepths) {
    // Includes unusual depths such as 15 and 33 to show that the faked number is passed on
    // unchanged.
    for (int depth : {8, 15, 16, 24, 32, 33}) {
        platform::setPublicScreenDepthForTests(depth);
        Screen* pub = LockPubScreen(nullptr);
        ASSERT_NE(nullptr, pub) << depth;
        EXPECT_EQ(depth, pub->RastPort.BitMap->Depth);
        // Asked through the screen's own mode ID, so the bitmap and the mode must agree on the
        // faked depth.
        EXPECT_EQ(ULONG(depth), GetCyberIDAttr(CYBRIDATTR_DEPTH, GetVPModeID(&pub->ViewPort)));
        UnlockPubScreen(nullptr, pub);
    }
}
}  // namespace
