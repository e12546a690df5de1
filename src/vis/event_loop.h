// The main loop: waits, handles the window's input, paces the frames.
#pragma once
#include "exec_types.h"

struct ViewState {
    float zoom;
    float tilt;
    float turn;
    LONG logoFlag;
    LONG autoSpinFlag;
    LONG dragFlag;
    LONG lastPointerX;
    LONG lastPointerY;
};
extern ViewState viewState;
extern WORD quitFlag;

void runEventLoop();
// Handles one window message of this class and code (the command table).
void handleCommand(ULONG messageClass, UWORD code);
// Closes and re-opens the display in the given mode; ends the program when
// the open fails.
void reopenDisplay(LONG fullScreen);
// Switches GL lighting and lights 0 to 3 on in the display's context.
void enableLighting();
