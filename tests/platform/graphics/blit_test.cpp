// Copies into windows, custom screens and bitmaps, and the present
// listeners told of every frame shown.
#include <cstring>
#include <tuple>

#include "graphics/bitmap_store.h"
#include "graphics/shown_frames.h"
#include "intuition/intuition_internal.h"
#include "platform/intuition/headless_fixture.h"
#include "support/journal_lines.h"

namespace {
class GraphicsBlit : public HeadlessIntuition {
protected:
    // A pixel of a window's SDL surface, as 0xRRGGBB.
    static ULONG surfacePixel(SDL_Window* sdl, int x, int y) {
        // The surface is fetched anew on each call, because SDL replaces a window's surface when
        // the window is resized.
        SDL_Surface* s = SDL_GetWindowSurface(sdl);
        Uint32 raw;
        std::memcpy(&raw, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                    s->format->BytesPerPixel < 4 ? s->format->BytesPerPixel : 4);
        Uint8 r, g, b;
        // SDL decodes the raw value by the surface's own format, so the tests compare colours
        // whatever the pixel layout is.
        SDL_GetRGB(raw, s->format, &r, &g, &b);
        return (ULONG(r) << 16) | (ULONG(g) << 8) | b;
    }
    // For bitmaps of depth 32 only, as it steps four bytes a pixel. It checks no bounds and
    // returns a reference, so tests both read and write pixels through it.
    static ULONG& at(BitMap* bm, int x, int y) {
        return *reinterpret_cast<ULONG*>(bm->Pixels + y * bm->BytesPerRow + x * 4);
    }
    // Left half red, right half blue.
    static BitMap* halves(int width, int height) {
        // The border lies at width / 2: for 64 columns, 0 to 31 are red and 32 to 63 blue. The
        // caller frees the bitmap.
        BitMap* bm = AllocBitMap(ULONG(width), ULONG(height), 32, BMF_CLEAR, nullptr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) at(bm, x, y) = x < width / 2 ? 0xFFFF0000 : 0xFF0000FF;
        return bm;
    }
};

TEST_F(GraphicsBlit, CopyIntoAWindowShowsItAndTellsTheListeners) {
    std::vector<TagItem> tags = windowedTags(0, 0, 64, 48);
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    BitMap* bm = halves(64, 48);
    // The source's address is recorded with the size, so the test can tell that the listener was
    // given the caller's bitmap itself.
    std::vector<std::tuple<const BitMap*, int, int>> shown;
    platform::addPresentListener([&](const BitMap& source, int w, int h) { shown.emplace_back(&source, w, h); });
    journal::clear();
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 64, 48, 0xC0));
    WaitBlit();
    EXPECT_EQ((std::vector<std::string>{"BltBitMapRastPort(" + platform::graphics::bitmapId(bm) + ", 0, 0, " +
                                            platform::intuition::windowId(window) + ", 0, 0, 64, 48, 0xC0)",
                                        "WaitBlit()"}),
              journal::lines());
    SDL_Window* sdl = platform::sdlWindowOf(window);
    // The probes sit in opposite corners and on both sides of the border at column 32, so a
    // shifted or cut copy would show.
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, 0, 0));
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, 31, 47));
    EXPECT_EQ(0x0000FFu, surfacePixel(sdl, 32, 0));
    EXPECT_EQ(0x0000FFu, surfacePixel(sdl, 63, 47));
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(std::make_tuple(static_cast<const BitMap*>(bm), 64, 48), shown[0]);

    // Clipped to the window: only the part inside is copied and reported.
    at(bm, 0, 0) = 0xFF00FF00;
    // From 40, 30 in a 64 by 48 window, 64 - 40 = 24 columns and 48 - 30 = 18 rows fit, which is
    // the size reported.
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 40, 30, 64, 48, 0xC0));
    EXPECT_EQ(0x00FF00u, surfacePixel(sdl, 40, 30));
    EXPECT_EQ(std::make_tuple(static_cast<const BitMap*>(bm), 24, 18), shown.back());
    // Column 64 is the first outside the window. This copy and the empty one after it return 0,
    // and the listener's count stays at 2.
    EXPECT_EQ(0, BltBitMapRastPort(bm, 0, 0, window->RPort, 64, 0, 10, 10, 0xC0)) << "wholly outside";
    EXPECT_EQ(0, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 0, 10, 0xC0));
    EXPECT_EQ(2u, shown.size());

    // Made larger by the user: the picture is shown twice its size between
    // black bars, the window keeps the program's size. Made too small to
    // show any of it: the copy is still done and reported.
    at(bm, 0, 0) = 0xFFFF0000;
    // The scale is the smaller of 256 / 64 = 4 and 96 / 48 = 2. The picture is then 128 wide with
    // bars of (256 - 128) / 2 = 64 at the sides, so it fills columns 64 to 191: 60 and 194 are
    // black, 66 and 189 are not.
    SDL_SetWindowSize(sdl, 256, 96);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 64, 48, 0xC0));
    EXPECT_EQ(64, window->Width);
    EXPECT_EQ(48, window->Height);
    EXPECT_EQ(0x000000u, surfacePixel(sdl, 60, 50));
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, 66, 2));
    EXPECT_EQ(0x0000FFu, surfacePixel(sdl, 189, 93));
    EXPECT_EQ(0x000000u, surfacePixel(sdl, 194, 50));
    SDL_SetWindowSize(sdl, 1, 1);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 64, 48, 0xC0));
    EXPECT_EQ(4u, shown.size());
    CloseWindow(window);
    FreeBitMap(bm);
}

// A headless render in virtual time: only the present listeners look, so
// the unseen window is not copied into, but they are told and read the frame.
TEST_F(GraphicsBlit, WhereOnlyTheListenersLookTheUnseenWindowIsNotCopiedInto) {
    std::vector<TagItem> tags = windowedTags(0, 0, 64, 48);
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(platform::intuition::videoVirtual());
    BitMap* bm = halves(64, 48);
    // Collects the first pixel of every frame as the listener reads it, to compare with what the
    // window shows.
    std::vector<ULONG> read;
    platform::addPresentListener([&](const BitMap& source, int w, int h) {
        // The callback has no captures and gets the vector through its context argument instead.
        platform::readShownFrame(
            source, w, h,
            [](void* context, const platform::ShownFrame* f) {
                auto* out = static_cast<std::vector<ULONG>*>(context);
                // Without a frame the 0 stays and is pushed all the same, so a failed read shows
                // up as a wrong value and not as a missing one.
                ULONG p = 0;
                if (f) std::memcpy(&p, f->top, 4);
                out->push_back(p);
            },
            &read);
    });
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 64, 48, 0xC0));
    SDL_Window* sdl = platform::sdlWindowOf(window);
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, 0, 0));
    // The new colour tells the two copies apart: the window must keep the red of the first while
    // the listener reads this green.
    at(bm, 0, 0) = 0xFF00FF00;
    platform::setOnlyReadersLook(true);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 64, 48, 0xC0));
    // Switched back straight after the copy under test, so the setting does not reach later ones.
    platform::setOnlyReadersLook(false);
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, 0, 0)) << "the window was copied into";
    EXPECT_EQ((std::vector<ULONG>{0xFFFF0000u, 0xFF00FF00u}), read);
    CloseWindow(window);
    FreeBitMap(bm);
}

TEST_F(GraphicsBlit, CustomScreenShowsThePictureLetterboxed) {
    // The public screen supplies the mode for the custom screen and stays locked until the end of
    // the test.
    Screen* pub = LockPubScreen(nullptr);
    std::vector<TagItem> stags = screenTags(320, 180, 32, GetVPModeID(&pub->ViewPort));
    Screen* screen = OpenScreenTagList(nullptr, stags.data());
    ASSERT_NE(nullptr, screen);
    std::vector<TagItem> wtags = fullScreenTags(320, 180, screen);
    Window* window = OpenWindowTagList(nullptr, wtags.data());
    ASSERT_NE(nullptr, window);
    BitMap* bm = halves(320, 180);
    int frames = 0;
    platform::addPresentListener([&](const BitMap&, int w, int h) {
        ++frames;
        EXPECT_EQ(320, w);
        EXPECT_EQ(180, h);
    });
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 320, 180, 0xC0));
    EXPECT_EQ(1, frames);
    // The screen's bitmap holds the picture at its own 320 by 180 size; scaling and bars appear
    // only in the SDL window.
    EXPECT_EQ(0xFFFF0000u, at(screen->RastPort.BitMap, 10, 10)) << "the screen's picture";

    SDL_Window* sdl = platform::sdlWindowOfScreen(screen);
    int dw, dh;
    SDL_GetWindowSize(sdl, &dw, &dh);
    // The smaller ratio fits the whole picture. On a 1024 by 768 display it is min(3.2, 4.27) =
    // 3.2, so the picture is 576 high and top is (768 - 576) / 2 = 96, with left 0.
    const double scale = std::min(dw / 320.0, dh / 180.0);
    const int top = int((dh - 180 * scale) / 2), left = int((dw - 320 * scale) / 2);
    // The probes stay a few pixels inside the picture, so rounding at its edges does not matter.
    EXPECT_EQ(0xFF0000u, surfacePixel(sdl, left + 2, dh / 2));
    EXPECT_EQ(0x0000FFu, surfacePixel(sdl, dw - left - 3, dh / 2));
    // The bar is probed two pixels outside the picture, so one of the margins has to be wider than
    // that.
    ASSERT_TRUE(top > 2 || left > 2) << "the display's shape is not 16:9";
    if (top > 2) {
        EXPECT_EQ(0x000000u, surfacePixel(sdl, dw / 4, top - 2)) << "a black bar above";
    } else {
        EXPECT_EQ(0x000000u, surfacePixel(sdl, left - 2, dh / 2)) << "a black bar at the left";
    }
    // Closed in reverse order of opening: the window lies on the screen, so it goes first.
    CloseWindow(window);
    CloseScreen(screen);
    UnlockPubScreen(nullptr, pub);
    FreeBitMap(bm);
}

TEST_F(GraphicsBlit, BitmapToBitmapWithMinterms) {
    BitMap* src = AllocBitMap(4, 1, 32, BMF_CLEAR, nullptr);
    BitMap* dst = AllocBitMap(4, 1, 32, BMF_CLEAR, nullptr);
    RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = dst;
    // The high four bits of the minterm choose which combinations of source S and destination D
    // give a one: 0x80 for S and D, 0x40 for S without D, 0x20 for D without S, 0x10 for neither.
    // So 0xC0 copies S, 0x30 inverts S, 0x60 is S xor D, 0x80 is S and D, and 0x50 inverts D.
    const struct {
        ULONG minterm, src, dst, expected;
    } cases[] = {{0xC0, 0x12345678, 0xFFFFFFFF, 0x12345678},
                 {0x30, 0x0F0F0F0F, 0x0, 0xF0F0F0F0},
                 {0x60, 0xFF00FF00, 0x0FF00FF0, 0xF0F0F0F0},
                 {0x80, 0xFF00FF00, 0x0FF00FF0, 0x0F000F00},
                 {0x50, 0x12345678, 0x0000FFFF, 0xFFFF0000}};
    for (const auto& c : cases) {
        // Both pixels are set again for each case, because the blit before has overwritten the
        // destination.
        at(src, 0, 0) = c.src;
        at(dst, 0, 0) = c.dst;
        EXPECT_EQ(1, BltBitMapRastPort(src, 0, 0, &rp, 0, 0, 1, 1, c.minterm));
        EXPECT_EQ(c.expected, at(dst, 0, 0)) << std::hex << c.minterm;
    }

    // Pens into a deep bitmap as grey levels; a deep source has no pens.
    BitMap* pens = AllocBitMap(4, 1, 8, BMF_CLEAR, nullptr);
    // The pen's value is repeated in all three colour bytes under a top byte of 0xFF: pen 0x80
    // becomes 0xFF808080, and pen 0 becomes 0xFF000000.
    pens->Pixels[1] = 0x80;
    EXPECT_EQ(1, BltBitMapRastPort(pens, 0, 0, &rp, 0, 0, 4, 1, 0xC0));
    EXPECT_EQ(0xFF000000u, at(dst, 0, 0));
    EXPECT_EQ(0xFF808080u, at(dst, 1, 0));
    RastPort penPort;
    InitRastPort(&penPort);
    penPort.BitMap = pens;
    // The opposite direction is refused with 0.
    EXPECT_EQ(0, BltBitMapRastPort(src, 0, 0, &penPort, 0, 0, 4, 1, 0xC0));
    // Negative source positions are clipped, not read before the bitmap.
    at(src, 0, 0) = 0xAAAAAAAA;
    // Source columns -2 and -1 do not exist, so the first two destination columns are skipped and
    // source column 0 lands in destination column 2.
    EXPECT_EQ(1, BltBitMapRastPort(src, -2, 0, &rp, 0, 0, 4, 1, 0xC0));
    EXPECT_EQ(0xAAAAAAAAu, at(dst, 2, 0));
    FreeBitMap(pens);
    FreeBitMap(src);
    FreeBitMap(dst);
}
}  // namespace
