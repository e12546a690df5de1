// The main loop: sleeps until the window, the host, Ctrl-C or the frame timer
// signals; turns window input into view changes and display re-opens; draws
// one frame on every timer tick.
//
// Call order fixed by tests: each message is replied before the next is
// taken, the messages of a wake-up are handled before its tick draws, and a
// re-open rebuilds the new context in a fixed order; tests/vis/event_loop_test.cpp
// reads them from the journal. Keep the order.
#include "vis/event_loop.h"

#include "app/lifecycle.h"
#include "app/settings.h"
#include "clock/frame_timer.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "exec.h"
#include "host/host_link.h"
#include "intuition.h"
#include "tinygl.h"
#include "vis/frame_renderer.h"

ViewState viewState = {1.0f, 0.0f, 0.0f, 1, 1, 0, 0, 0};
WORD quitFlag = 0;

namespace {
constexpr double ZOOM_STEP = 0.05;
constexpr double ANGLE_STEP = 0.01;

constexpr UWORD KEY_TAB = 0x09;
constexpr UWORD KEY_ESC = 0x1B;

// Steps are taken in double precision and stored back as 32-bit floats.
void step(float& field, double amount) { field = float(double(field) + amount); }

LONG toggled(LONG flag) { return flag == 0 ? 1 : 0; }

void dragStep() {
    const Window* window = displaySurface.window;
    const LONG x = window->MouseX;
    const LONG y = window->MouseY;
    const LONG dx = x - viewState.lastPointerX;
    const LONG dy = y - viewState.lastPointerY;
    viewState.lastPointerX = x;
    viewState.lastPointerY = y;
    viewState.turn = viewState.turn + float(dx);
    viewState.tilt = viewState.tilt + float(dy);
}

// "b": the windowed window becomes a backdrop window or stops being one. It
// opens again at the stored position, not where the user moved it.
void switchBackdrop() {
    settings.backdrop = WORD(toggled(settings.backdrop));
    reopenDisplay(0);
}

// TAB: entering full-screen mode keeps the window's position for the way back.
void switchFullScreen() {
    if (settings.fullScreen == 0) {
        settings.left = displaySurface.window->LeftEdge;
        settings.top = displaySurface.window->TopEdge;
        reopenDisplay(1);
        settings.fullScreen = 1;
    } else {
        reopenDisplay(0);
        settings.fullScreen = 0;
    }
}

void handleKey(UWORD code) {
    switch (code) {
        case 'f': step(viewState.zoom, ZOOM_STEP); break;
        case 'd': step(viewState.zoom, -ZOOM_STEP); break;
        case 'c': step(viewState.tilt, -ANGLE_STEP); break;
        case 'v': step(viewState.tilt, ANGLE_STEP); break;
        case 'x': step(viewState.turn, ANGLE_STEP); break;
        case 'z': step(viewState.turn, -ANGLE_STEP); break;
        case 'l': viewState.logoFlag = toggled(viewState.logoFlag); break;
        case 'r': viewState.autoSpinFlag = toggled(viewState.autoSpinFlag); break;
        case 'b':
            if (settings.fullScreen == 0) switchBackdrop();
            break;
        case KEY_TAB: switchFullScreen(); break;
        case KEY_ESC: quitFlag = 1; break;
        default: break;
    }
}

void handleRawKey(UWORD code) {
    switch (code) {
        case NM_WHEEL_UP: step(viewState.zoom, -ZOOM_STEP); break;
        case NM_WHEEL_DOWN: step(viewState.zoom, ZOOM_STEP); break;
        case RAWKEY_ESC: quitFlag = 1; break;
        default: break;
    }
}
}  // namespace

void handleCommand(ULONG messageClass, UWORD code) {
    switch (messageClass) {
        case IDCMP_VANILLAKEY: handleKey(code); break;
        case IDCMP_RAWKEY: handleRawKey(code); break;
        case IDCMP_MOUSEBUTTONS:
            if (code == SELECTDOWN)
                viewState.dragFlag = 1;
            else if (code == SELECTUP)
                viewState.dragFlag = 0;
            break;
        case IDCMP_MOUSEMOVE:
            if (viewState.dragFlag != 0) dragStep();
            break;
        case IDCMP_CLOSEWINDOW: quitFlag = 1; break;
        default: break;
    }
}

void enableLighting() {
    GLContext* context = displaySurface.context;
    glEnable(context, GL_LIGHTING);
    glEnable(context, GL_LIGHT0);
    glEnable(context, GL_LIGHT1);
    glEnable(context, GL_LIGHT2);
    glEnable(context, GL_LIGHT3);
}

void reopenDisplay(LONG fullScreen) {
    closeDisplay();
    if (openDisplay(settings.width, settings.height, fullScreen) != 0) shutdown();
    // Each open brings a new GL context: the texture, the render state and
    // the lights are set up in it again.
    loadLogoTexture(LOGO_PATH, logoTextureName);
    setupRenderState();
    enableLighting();
    displaySurface.windowSignalMask = 1u << displaySurface.window->UserPort->mp_SigBit;
}

void runEventLoop() {
    startFrameTimer();
    while (quitFlag != 1) {
        const ULONG windowMask = displaySurface.windowSignalMask;
        const ULONG timerMask = frameTimer.signalMask;
        const ULONG arrived = Wait(windowMask | hostLink.secondSignalMask | SIGBREAKF_CTRL_C | timerMask);

        if ((arrived & SIGBREAKF_CTRL_C) != 0) quitFlag = 1;
        if ((arrived & timerMask) != 0) finishFrameTimer();
        if ((arrived & windowMask) != 0) {
            // The window is looked up before every message: a re-open in the
            // middle goes on with the new window's port.
            for (;;) {
                auto* message = reinterpret_cast<IntuiMessage*>(GetMsg(displaySurface.window->UserPort));
                if (message == nullptr) break;
                const ULONG messageClass = message->Class;
                const UWORD code = message->Code;
                ReplyMsg(&message->ExecMessage);
                handleCommand(messageClass, code);
            }
        }
        if ((arrived & timerMask) != 0) {
            startFrameTimer();
            drawFrame();
        }
    }
}
