// The display surface: window or full-screen screen, the off-screen bitmap
// and the GL context that renders into it.
#pragma once
#include "exec_types.h"
#include "intuition.h"
#include "tinygl.h"

struct DisplaySurface {
    Window* window;
    Screen* screen;
    BitMap* bitmap;
    GLContext* context;
    ULONG windowSignalMask;
};
extern DisplaySurface displaySurface;

// Opens the window (or custom screen), the off-screen bitmap and a new GL
// context: 0 on success, -1 on failure. The program's task, as are all of
// these.
LONG openDisplay(LONG width, LONG height, LONG fullScreen);
// Releases whatever the surface holds (harmless when closed); returns nothing.
void closeDisplay();
// The render-state calls on the surface's context; returns nothing.
void setupRenderState();
// Opens the display with the settings, loads the logo and sets the render
// state: 1 on success, 0 on failure.
LONG initDisplay();
