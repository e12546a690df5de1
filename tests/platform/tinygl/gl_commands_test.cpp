// What a frame's command list leaves in the GL state (keepStateOf, which the
// workers that do not draw a frame run): of a run of primitives only the
// colour and coordinate the last ones leave, put down before the next
// command that may read them and at the end; the other commands in order.
#include <gtest/gtest.h>

#include <vector>

#include "tinygl/gl_commands.h"

namespace {

using platform::tinygl::CommandList;
using platform::tinygl::Op;

void strip(CommandList& list, float colour, bool withCoord) {
    list.op(Op::Begin);
    list.word(GL_TRIANGLE_STRIP);
    list.op(Op::Color3f);
    for (float c : {colour, 0.5f, 0.25f}) list.number(c);
    if (withCoord) {
        list.op(Op::TexCoord2f);
        for (float t : {colour, 0.75f}) list.number(t);
    }
    for (int v = 0; v < 4; ++v) {
        list.op(Op::Vertex3f);
        for (float x : {float(v), 1.0f, 2.0f}) list.number(x);
    }
    list.op(Op::End);
}

TEST(GLCommandState, AFramesStateKeepsWhatItsLastPrimitivesLeaveAndEveryOtherCommand) {
    CommandList frame, state, expected;
    frame.op(Op::ClearColor);
    for (float c : {0.1f, 0.2f, 0.3f, 1.0f}) frame.number(c);
    frame.op(Op::Clear);
    frame.word(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 100; ++i) strip(frame, float(i) / 100, false);
    frame.op(Op::Enable);
    frame.word(GL_COLOR_MATERIAL);
    for (int i = 0; i < 100; ++i) strip(frame, float(i) / 200, i < 50);
    platform::tinygl::keepStateOf(frame, state);

    expected.op(Op::ClearColor);
    for (float c : {0.1f, 0.2f, 0.3f, 1.0f}) expected.number(c);
    // The colour the first strips leave, before the command that reads it.
    expected.op(Op::Color4f);
    for (float c : {99.0f / 100, 0.5f, 0.25f, 1.0f}) expected.number(c);
    expected.op(Op::Enable);
    expected.word(GL_COLOR_MATERIAL);
    // The last strip's colour, and the coordinate of the last strip that set one.
    expected.op(Op::Color4f);
    for (float c : {99.0f / 200, 0.5f, 0.25f, 1.0f}) expected.number(c);
    expected.op(Op::TexCoord2f);
    for (float t : {49.0f / 200, 0.75f}) expected.number(t);
    EXPECT_EQ(state.words, expected.words);
}

}  // namespace

namespace {

// The words of a list grow past their room without losing what they held,
// keep their memory when cleared, and read as zero where a resize adds them
// (a list received from a worker's socket is resized and then filled).
TEST(GLCommandWords, GrowKeepTheirWordsAndZeroWhatAResizeAdds) {
    CommandList list;
    for (uint32_t i = 0; i < 1000; ++i) list.put(Op::Viewport, {i, i + 1, i + 2, i + 3});
    ASSERT_EQ(list.words.size(), 5000u);
    for (uint32_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(list.words[5 * i], uint32_t(Op::Viewport));
        EXPECT_EQ(list.words[5 * i + 4], i + 3) << "command " << i;
    }
    const uint32_t* memory = list.words.data();
    list.clear();
    EXPECT_TRUE(list.empty());
    list.words.resize(10);
    EXPECT_EQ(list.words.data(), memory);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(list.words[i], 0u) << "word " << i;
}

}  // namespace
