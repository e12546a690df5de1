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

LONG openDisplay(LONG width, LONG height, LONG fullScreen);
void closeDisplay();
void setupRenderState();
LONG initDisplay();
