// The display surface: a window on the default public screen or on a
// full-screen custom screen of its own, the off-screen bitmap the GL context
// renders into, and the GL context. Every open makes a new context.
//
// Call order fixed by tests: the open, the logo upload and the render-state
// calls of every new context are compared line by line with the journal
// (tests/display, tests/support/context_setup.h). Keep the order.
#include "display/display_surface.h"

#include "app/settings.h"
#include "cybergraphics.h"
#include "display/logo_texture.h"
#include "dos.h"
#include "graphics.h"

// Holds the one display that start-up, drawing set-up and shutdown share. initDisplay runs
// openDisplay, then loads the logo and sets the render state, since both need the new context. A
// null pointer here means not held, so closeDisplay can release a surface that was only partly
// opened. A failing openDisplay undoes its own window, screen and bitmap but leaves the context to
// closeDisplay. An open overwrites these fields, so an earlier surface must be closed first.
DisplaySurface displaySurface;

namespace {
constexpr ULONG FULL_SCREEN_LIMIT = 1280;
constexpr LONG LIMITED_WIDTH = 320;
constexpr LONG LIMITED_HEIGHT = 240;
constexpr ULONG FALLBACK_DEPTH = 16;
constexpr ULONG OFFSCREEN_FLAGS = BMF_CLEAR | BMF_DISPLAYABLE | BMF_MINPLANES;  // 0x13
constexpr ULONG WINDOWED_IDCMP = 0x600618;
constexpr ULONG FULL_SCREEN_IDCMP = 0x200418;
constexpr ULONG WINDOWED_FLAGS = WFLG_ACTIVATE | WFLG_DEPTHGADGET;  // 0x1004
constexpr ULONG FULL_SCREEN_FLAGS = WFLG_ACTIVATE;  // 0x1000

void print(CONST_STRPTR line) { VPrintf(line, nullptr); }

// Signed values travel sign-extended, so the receiver reads them back as the
// same 32-bit number.
uintptr_t signedTag(LONG value) { return uintptr_t(intptr_t(value)); }

// Closes the window and then the custom screen, whichever are open.
void closeWindowAndScreen() {
    // The window goes first because a screen cannot be closed while a window is still open on it.
    // In windowed mode the screen pointer is null and only the window is closed.
    if (displaySurface.window != nullptr) {
        CloseWindow(displaySurface.window);
        displaySurface.window = nullptr;
    }
    if (displaySurface.screen != nullptr) {
        CloseScreen(displaySurface.screen);
        displaySurface.screen = nullptr;
    }
}
}  // namespace

LONG openDisplay(LONG width, LONG height, LONG fullScreen) {
    displaySurface.context = glCreateContext();
    if (displaySurface.context == nullptr) {
        print("Cannot initialize GL!\n");
        return -1;
    }

    // The lock keeps the public screen from closing while its mode, depth and bitmap are read
    // below. Every return after this point must unlock it.
    Screen* publicScreen = LockPubScreen(nullptr);
    if (publicScreen == nullptr) {
        print("Cannot find pub screen!\n");
        return -1;
    }

    if (fullScreen != 0) {
        // Compared as unsigned values: a negative size counts as too large.
        if (ULONG(width) > FULL_SCREEN_LIMIT) width = LIMITED_WIDTH;
        // Each side is tested alone: 1280 stays, 1281 becomes the limited value, and 1920 x 1080
        // becomes 320 x 1080. The changed values then size the screen, window, bitmap and
        // viewport.
        if (ULONG(height) > FULL_SCREEN_LIMIT) height = LIMITED_HEIGHT;

        const ULONG publicMode = GetVPModeID(&publicScreen->ViewPort);
        ULONG depth = GetCyberIDAttr(CYBRIDATTR_DEPTH, publicMode);
        // A public depth of 24 is kept, while 8 or 15 becomes 16.
        if (depth < 16 || depth > 32) depth = FALLBACK_DEPTH;

        TagItem modeTags[] = {
            {CYBRBIDTG_NominalWidth, signedTag(width)},
            {CYBRBIDTG_NominalHeight, signedTag(height)},
            {CYBRBIDTG_Depth, depth},
            {TAG_DONE, 0},
        };
        const ULONG mode = BestCModeIDTagList(modeTags);

        TagItem screenTags[] = {
            {SA_Width, signedTag(width)},
            {SA_Height, signedTag(height)},
            {SA_Depth, depth},
            {SA_Type, CUSTOMSCREEN},
            {SA_Quiet, 1},
            {SA_ShowTitle, 0},
            {SA_DisplayID, mode},
            {TAG_DONE, 0},
        };
        displaySurface.screen = OpenScreenTagList(nullptr, screenTags);
        if (displaySurface.screen == nullptr) {
            UnlockPubScreen(nullptr, publicScreen);
            return -1;
        }

        // The saved position and backdrop setting play no part here: the window starts at 0,0 and
        // covers the custom screen.
        TagItem windowTags[] = {
            {WA_Left, 0},
            {WA_Top, 0},
            {WA_Width, signedTag(width)},
            {WA_Height, signedTag(height)},
            {WA_IDCMP, FULL_SCREEN_IDCMP},
            {WA_ReportMouse, 1},
            {WA_Flags, FULL_SCREEN_FLAGS},
            {WA_RMBTrap, 1},
            {WA_Activate, 1},
            {WA_Borderless, 1},
            {WA_Backdrop, 1},
            {WA_CustomScreen, reinterpret_cast<uintptr_t>(displaySurface.screen)},
            {TAG_DONE, 0},
        };
        displaySurface.window = OpenWindowTagList(nullptr, windowTags);
        if (displaySurface.window == nullptr) {
            // Only the screen is open at this point, so this call closes just that.
            closeWindowAndScreen();
            UnlockPubScreen(nullptr, publicScreen);
            return -1;
        }
    } else {
        TagItem windowTags[] = {
            {WA_Left, signedTag(settings.left)},
            {WA_Top, signedTag(settings.top)},
            {WA_Width, signedTag(width)},
            {WA_Height, signedTag(height)},
            {WA_ReportMouse, 1},
            {WA_IDCMP, WINDOWED_IDCMP},
            {WA_Flags, WINDOWED_FLAGS},
            {WA_Activate, 1},
            {WA_DragBar, 1},
            {WA_RMBTrap, 1},
            {WA_Borderless, 1},
            {WA_Backdrop, signedTag(settings.backdrop)},
            {TAG_DONE, 0},
        };
        displaySurface.window = OpenWindowTagList(nullptr, windowTags);
        if (displaySurface.window == nullptr) {
            UnlockPubScreen(nullptr, publicScreen);
            return -1;
        }
    }

    // Depth and friend come from the public screen in both modes.
    BitMap* publicBitMap = publicScreen->RastPort.BitMap;
    // Without a public bitmap the request goes out with depth 0 and no friend.
    const ULONG publicDepth = publicBitMap != nullptr ? publicBitMap->Depth : 0;
    displaySurface.bitmap = AllocBitMap(ULONG(width), ULONG(height), publicDepth, OFFSCREEN_FLAGS, publicBitMap);
    if (displaySurface.bitmap == nullptr) {
        print("Cannot allocate memory for bitmap!\n");
        closeWindowAndScreen();
        UnlockPubScreen(nullptr, publicScreen);
        return -1;
    }

    if (glAttachBitMap(displaySurface.context, displaySurface.bitmap) == 0) {
        print("Cannot create context!\n");
        FreeBitMap(displaySurface.bitmap);
        // Cleared so that a later closeDisplay neither detaches nor frees this bitmap again.
        displaySurface.bitmap = nullptr;
        closeWindowAndScreen();
        UnlockPubScreen(nullptr, publicScreen);
        return -1;
    }

    glViewport(displaySurface.context, 0.0f, 0.0f, float(width), float(height));

    // The size really used is stored back, so a limited 1920 reads as 320 from now on. A failed
    // open leaves the settings as they were.
    settings.width = width;
    settings.height = height;

    UnlockPubScreen(nullptr, publicScreen);
    return 0;
}

// The bitmap is detached before it is freed, so the context never refers to released memory, and
// the context goes last. Clearing each pointer makes a second call do nothing.
void closeDisplay() {
    closeWindowAndScreen();
    if (displaySurface.bitmap != nullptr) {
        if (displaySurface.context != nullptr) glDetachBitMap(displaySurface.context);
        FreeBitMap(displaySurface.bitmap);
        displaySurface.bitmap = nullptr;
    }
    if (displaySurface.context != nullptr) {
        glDestroyContext(displaySurface.context);
        displaySurface.context = nullptr;
    }
}

// This state belongs to the context, so each new one needs the calls again.
void setupRenderState() {
    GLContext* context = displaySurface.context;
    glColorMaterial(context, GL_FRONT, GL_DIFFUSE);
    glEnable(context, GL_NORMALIZE);
    // Sets the factors only: a source alpha of 0.25 gives a quarter source and three quarters
    // destination once blending is enabled.
    glBlendFunc(context, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(context, GL_FRONT, GL_FILL);
}

LONG initDisplay() {
    // The result conventions differ: openDisplay gives 0 for success, this function 1.
    if (openDisplay(settings.width, settings.height, settings.fullScreen) != 0) {
        print("Cannot open any window\n");
        return 0;
    }
    // The result is not checked, so a missing logo does not stop start-up.
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    // Signal bit 5, for example, gives the mask 0x20. The window is not null here, because
    // openDisplay has succeeded.
    displaySurface.windowSignalMask = 1u << displaySurface.window->UserPort->mp_SigBit;
    return 1;
}
