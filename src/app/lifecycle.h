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

LONG openLibraries();
void closeLibraries();
void showRequester(CONST_STRPTR text, CONST_STRPTR gadgets);
// Releases everything in a fixed order and ends the program with exit code 0.
[[noreturn]] void shutdown();
