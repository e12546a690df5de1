// The settings: window size and position, modes and clear colour, read from
// the command line or from the start-up icons' tool types.
#pragma once
#include "exec_types.h"
#include "icon.h"

struct Settings {
    LONG width;
    LONG height;
    LONG left;
    LONG top;
    WORD fullScreen;
    WORD backdrop;
    float clearRed;
    float clearGreen;
    float clearBlue;
};
extern Settings settings;

void setDefaultSettings();
void readCommandLine(LONG count, char** vector);
void readToolTypes(WBStartup* startup);
