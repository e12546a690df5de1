// Frames drawn on GL workers (in processes of their own or in this
// process) and strips drawn as one batch give exactly the
// pixels of the same calls run one by one on the program's own context: a
// scene with a texture, blending, depth, changing state, and a frame that
// draws over the one before it without clearing; also to readers that take
// the frames in pieces as the soft renderer draws its tiles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "exec.h"
#include "graphics.h"
#include "graphics/shown_frames.h"
#include "support/gl_fixture.h"
#include "tinygl.h"
#include "tinygl/frame_workers.h"
#include "tinygl/renderers.h"
#include "tinygl/soft_context.h"
#include "tinygl/tinygl_testing.h"

namespace {

constexpr int kWidth = 97, kHeight = 61, kFrames = 9;
constexpr int kNoClearFrame = 4;  // draws over frame 3

class TinyGLTasks : public GLTest {
protected:
    void TearDown() override {
        platform::setParallelFrames(0);
        platform::setRenderer("");
    }
};

using Frame = std::vector<uint32_t>;

// One frame of the scene. With `coordInside` every strip also sets the
// texture coordinate it has anyway, which keeps it from being batched. With
// `onlyFirstClears` every frame after the first draws over the one before.
void drawFrame(GLContext* c, int frame, bool coordInside, bool onlyFirstClears = false, int width = kWidth,
               int height = kHeight) {
    if (frame == 0) {
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
        glBindTexture(c, GL_TEXTURE_2D, 0);
        glTexImage2D(c, GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glViewport(c, 0, 0, width, height);
    }
    glClearColor(c, 0.1f * float(frame % 3), 0.2f, 0.3f, 1.0f);
    if (onlyFirstClears ? frame == 0 : frame != kNoClearFrame) glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(c, GL_PROJECTION);
    glLoadIdentity(c);
    gluPerspective(c, 40.0, 1.5, 1.0, 100.0);
    glMatrixMode(c, GL_MODELVIEW);
    glLoadIdentity(c);
    glTranslatef(c, 0, -1, -12);
    glRotatef(c, 30.0f + 11.0f * float(frame), 0.3f, 1, 0.1f);
    // Every other frame blends; textures come on at frame 1 and stay.
    if (frame % 2)
        glEnable(c, GL_BLEND);
    else
        glDisable(c, GL_BLEND);
    glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (frame == 1) glEnable(c, GL_TEXTURE_2D);
    glEnable(c, GL_DEPTH_TEST);
    glColor4f(c, 1, 1, 1, 0.8f);
    glTexCoord2f(c, 0.3f + 0.05f * float(frame), 0.7f);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            const float x = float(i) - 6, z = float(j) - 6;
            auto h = [&](float a, float b) { return 0.5f * float((int(a * 7 + b * 3) + frame) % 5); };
            glBegin(c, GL_TRIANGLE_STRIP);
            glColor3f(c, float(i) / 12, float(j) / 12, float((i + j + frame) % 4) / 4);
            if (coordInside) glTexCoord2f(c, 0.3f + 0.05f * float(frame), 0.7f);
            glVertex3f(c, x, h(x, z), z);
            glVertex3f(c, x + 1, h(x + 1, z), z);
            glVertex3f(c, x, h(x, z + 1), z + 1);
            glVertex3f(c, x + 1, h(x + 1, z + 1), z + 1);
            glEnd(c);
        }
    glFinishFrame(c);
}

Frame bitmapFrame(const BitMap* bm) {
    Frame f(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&f[size_t(y) * kWidth], bm->Pixels + size_t(y) * bm->BytesPerRow, kWidth * 4);
    return f;
}

// The frames of the scene drawn on a new context.
std::vector<Frame> drawScene(bool coordInside, bool onlyFirstClears = false) {
    std::vector<Frame> frames;
    GLContext* c = glCreateContext();
    BitMap* bm = AllocBitMap(kWidth, kHeight, 32, BMF_CLEAR, nullptr);
    EXPECT_NE(glAttachBitMap(c, bm), 0);
    for (int i = 0; i < kFrames; ++i) {
        drawFrame(c, i, coordInside, onlyFirstClears);
        frames.push_back(bitmapFrame(bm));
    }
    glDestroyContext(c);
    FreeBitMap(bm);
    return frames;
}

// The frames' command lists of a soft context on a width x height bitmap
// that `draw` draws on (frames drawn on the context itself).
std::vector<platform::tinygl::CommandList> softContextLists(int width, int height,
                                                            const std::function<void(GLContext*)>& draw) {
    std::vector<platform::tinygl::CommandList> lists;
    EXPECT_TRUE(platform::setRenderer("soft"));
    platform::setParallelFrames(0);
    platform::tinygl::recordNextContext(&lists);
    GLContext* c = glCreateContext();
    platform::tinygl::recordNextContext(nullptr);
    BitMap* bm = AllocBitMap(width, height, 32, BMF_CLEAR, nullptr);
    EXPECT_NE(glAttachBitMap(c, bm), 0);
    draw(c);
    glDestroyContext(c);
    FreeBitMap(bm);
    return lists;
}

struct Collected {
    std::mutex mutex;
    std::vector<Frame> frames = std::vector<Frame>(kFrames);
    std::vector<int> order;
};
// A frame assembled from the pieces handed over (see PieceReader), `width`
// pixels a row; its pieces' rows are copied as they come.
struct Assembled {
    Frame pixels;
    int width = 0;
    int pieces = 0;
};
void assemble(void* context, const platform::FramePiece& piece) {
    auto& a = *static_cast<Assembled*>(context);
    ++a.pieces;
    for (int r = 0; r < piece.height; ++r) {
        const size_t at = size_t(piece.y + r) * size_t(a.width) + size_t(piece.x);
        if (at + size_t(piece.width) <= a.pixels.size())
            std::memcpy(&a.pixels[at], piece.rowAt(r), size_t(piece.width) * 4);
    }
}

struct Request {
    Collected* collected;
    int frame;
    Assembled assembled;
    platform::PieceReader pieces;
};
// The frame as a reader ends up with it: its pieces where it had them all,
// else the frame handed over.
void collect(void* context, const platform::ShownFrame* shown) {
    auto* r = static_cast<Request*>(context);
    ASSERT_NE(shown, nullptr);
    Frame f(size_t(kWidth) * kHeight);
    if (shown->inPieces)
        f = r->assembled.pixels;
    else
        for (int y = 0; y < shown->height; ++y)
            std::memcpy(&f[size_t(y) * kWidth], shown->top + y * shown->pitch, size_t(shown->width) * 4);
    std::lock_guard<std::mutex> lock(r->collected->mutex);
    r->collected->frames[size_t(r->frame)] = f;
    r->collected->order.push_back(r->frame);
}

TEST_F(TinyGLTasks, BatchedStripsDrawWhatStripsDrawnOneByOneDraw) {
    const std::vector<Frame> batched = drawScene(false), oneByOne = drawScene(true);
    for (int i = 0; i < kFrames; ++i) { EXPECT_TRUE(batched[size_t(i)] == oneByOne[size_t(i)]) << "frame " << i; }
    // The scene is not trivially blank.
    EXPECT_NE(batched[3], batched[5]);
}

TEST_F(TinyGLTasks, FramesOnWorkersMatchTheContextsOwnFrames) {
    struct Variant {
        const char* name;
        int query;  // the frame after which an error query turns the context back into an ordinary one; -1: none
        bool onlyFirstClears;  // every later frame goes to the worker that drew the one before
    };
    struct Workers {
        const char* renderer;
        platform::FrameWorkerKind kind;
        const char* name;
    };
    // Soft contexts on threads; Mesa's in worker processes and in this
    // process.
    for (const Workers& r : {Workers{"soft", platform::FrameWorkerKind::Processes, "soft contexts on threads"},
                             Workers{"mesa", platform::FrameWorkerKind::Processes, "Mesa in worker processes"},
                             Workers{"mesa", platform::FrameWorkerKind::Threads, "Mesa on threads"}}) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(platform::setRenderer(r.renderer));
        platform::setParallelFrames(0);
        const std::vector<Frame> own = drawScene(false), drawnOver = drawScene(false, true);
        for (const Variant& v :
             {Variant{"all frames on workers", -1, false}, Variant{"back on its own context after frame 5", 5, false},
              Variant{"only the first frame clears", -1, true}}) {
            SCOPED_TRACE(v.name);
            const std::vector<Frame>& expected = v.onlyFirstClears ? drawnOver : own;
            platform::setParallelFrames(3, r.kind);
            GLContext* c = glCreateContext();
            BitMap* bm = AllocBitMap(kWidth, kHeight, 32, BMF_CLEAR, nullptr);
            ASSERT_NE(glAttachBitMap(c, bm), 0);
            Collected collected;
            std::vector<Request> requests(kFrames);
            for (int i = 0; i < kFrames; ++i) {
                drawFrame(c, i, false, v.onlyFirstClears);
                if (v.query < 0) { EXPECT_TRUE(platform::framePending(bm)); }
                Request& request = requests[size_t(i)];
                request.collected = &collected;
                request.frame = i;
                request.assembled = {Frame(size_t(kWidth) * kHeight), kWidth, 0};
                request.pieces = {assemble, &request.assembled, kWidth, kHeight};
                // Every reader but frame 5's takes its frame in pieces where
                // it can: among them the last frame's, which the bitmap must
                // hold in the end, and frame 3's, which frame 4 draws over.
                platform::readShownFrame(*bm, kWidth, kHeight, collect, &request, i != 5 ? &request.pieces : nullptr);
                if (i == v.query) { EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR)); }
            }
            // Detaching brings every frame home; the bitmap holds the last.
            glDetachBitMap(c);
            EXPECT_TRUE(bitmapFrame(bm) == expected.back());
            for (int i = 0; i < kFrames; ++i) {
                EXPECT_TRUE(collected.frames[size_t(i)] == expected[size_t(i)]) << "frame " << i;
            }
            EXPECT_EQ(collected.order.size(), size_t(kFrames));
            glDestroyContext(c);
            FreeBitMap(bm);
        }
    }
}

// A soft context hands each tile of a frame larger than one to a piece
// reader as it draws it: the pieces make the frame the context draws
// (tiles of one colour, tiles holding some rows, a frame drawn over the
// one before); and a frame drawn only for the reader, which clears first
// and is not drawn over, leaves the frame's memory as it was.
TEST_F(TinyGLTasks, ASoftContextHandsOutEveryTileItDraws) {
    constexpr int kW = 700, kH = 531;  // four tiles, the lower ones short and of odd height
    const std::vector<platform::tinygl::CommandList> lists = softContextLists(kW, kH, [](GLContext* c) {
        for (int i = 0; i < kFrames; ++i) drawFrame(c, i, false, false, kW, kH);
    });
    ASSERT_EQ(lists.size(), size_t(kFrames));

    platform::tinygl::soft::Context plain, pieced;
    ASSERT_TRUE(plain.setFrame(kW, kH));
    ASSERT_TRUE(pieced.setFrame(kW, kH));
    const auto frameOf = [&](const platform::tinygl::soft::Context& context) {
        Frame f(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            std::memcpy(&f[size_t(y) * kW], context.pixels() + y * context.bytesPerRow(), size_t(kW) * 4);
        return f;
    };
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        plain.run(lists[size_t(i)]);
        const Frame expected = frameOf(plain);
        // Only for the reader where this frame and the next clear first.
        const bool onlyPieces = lists[size_t(i)].clearsFirst && i + 1 < kFrames && lists[size_t(i) + 1].clearsFirst;
        const Frame before = frameOf(pieced);
        Assembled assembled{Frame(size_t(kW) * kH, 0x12345678u), kW, 0};
        const platform::PieceReader reader{assemble, &assembled, kW, kH};
        pieced.setPieceReader(&reader, !onlyPieces);
        pieced.run(lists[size_t(i)]);
        pieced.setPieceReader(nullptr);
        EXPECT_GE(assembled.pieces, 4);
        EXPECT_TRUE(assembled.pixels == expected);
        EXPECT_TRUE(frameOf(pieced) == (onlyPieces ? before : expected)) << (onlyPieces ? "only pieces" : "");
    }
    EXPECT_FALSE(lists[kNoClearFrame].clearsFirst);
}

// A clear of colour and depth makes a frame that does not depend on the
// one before only while no scissor box limits it: with the scissor test on,
// the pixels outside the box keep the last frame's, so the frame has to be
// drawn over it (on the worker that drew it).
TEST_F(TinyGLTasks, AScissoredClearDoesNotMakeAFrameOfItsOwn) {
    const struct {
        int scissor;  // 1 turns the scissor test on, -1 off, 0 leaves it
        bool clearsFirst;
    } frames[] = {{0, true}, {1, false}, {0, false}, {-1, true}};
    const std::vector<platform::tinygl::CommandList> lists = softContextLists(kWidth, kHeight, [&](GLContext* c) {
        for (const auto& f : frames) {
            if (f.scissor > 0) glEnable(c, GL_SCISSOR_TEST);
            if (f.scissor < 0) glDisable(c, GL_SCISSOR_TEST);
            glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinishFrame(c);
        }
    });
    ASSERT_EQ(lists.size(), std::size(frames));
    for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(lists[i].clearsFirst, frames[i].clearsFirst) << "frame " << i;
}

// However many workers are asked for, the frames in flight fit in memory:
// small frames take every worker, 8192x8192 frames only a few (Mesa's not
// even two: the program draws them on its own context), and sizes past 32
// bits of bytes count in full. A worker holds at least its frame and a
// depth buffer.
TEST(FrameWorkerMemory, LargeFramesTakeFewerWorkers) {
    using platform::tinygl::workerBytes;
    using platform::tinygl::WorkerPlace;
    using platform::tinygl::workersWithin;
    const uint64_t budget = uint64_t(3) << 29;
    for (const WorkerPlace place : {WorkerPlace::SoftThreads, WorkerPlace::MesaProcesses, WorkerPlace::MesaThreads}) {
        SCOPED_TRACE(int(place));
        EXPECT_EQ(workersWithin(16, workerBytes(640, 480, place), budget), 16);
        EXPECT_EQ(workersWithin(16, workerBytes(1920, 1080, place), budget), 16);
        const int large = workersWithin(16, workerBytes(8192, 8192, place), budget);
        EXPECT_LE(uint64_t(large) * 8192 * 8192 * 4 * 2, budget);
        if (place != WorkerPlace::SoftThreads) { EXPECT_LT(large, 2); }
        EXPECT_EQ(workersWithin(16, workerBytes(65535, 65535, place), budget), 0);
        const int some = workersWithin(16, workerBytes(2048, 2048, place), budget);
        EXPECT_GE(some, 2);
        EXPECT_LE(uint64_t(some) * 2048 * 2048 * 4 * 2, budget);
    }
}

}  // namespace
