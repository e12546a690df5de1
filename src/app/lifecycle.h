// The program's start-up and end: the system libraries, failure reports and
// the shutdown sequence.
#pragma once
#include "exec.h"

extern Library* IntuitionBase;
extern Library* GfxBase;
extern Library* TinyGLBase;
extern Library* DataTypesBase;
extern Library* CyberGfxBase;
extern Library* IconBase;

// Opens the six libraries in order: 0 when all are open, -1 after the first
// failure (its console lines printed). The program's task.
LONG openLibraries();
// Closes every library that is open; returns nothing. The program's task.
void closeLibraries();
// Shows a requester with one button and returns (nothing) when it is
// pressed. The program's task.
void showRequester(CONST_STRPTR text, CONST_STRPTR gadgets);
// Releases everything in a fixed order and ends the program with exit code 0;
// never returns. The program's task.
[[noreturn]] void shutdown();
