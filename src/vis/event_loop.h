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

// Waits for window, host, Ctrl-C and timer signals and draws a frame on
// every tick; returns (nothing) when the user has quit. The program's task,
// as are all of these.
void runEventLoop();
// Handles one window message of this class and code (the command table);
// returns nothing.
void handleCommand(ULONG messageClass, UWORD code);
// Closes and re-opens the display in the given mode; returns nothing, and
// ends the program when the open fails.
void reopenDisplay(LONG fullScreen);
// Switches GL lighting and lights 0 to 3 on in the display's context;
// returns nothing.
void enableLighting();
