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

// Stores the default settings; returns nothing. The program's task.
void setDefaultSettings();
// Reads the settings from the words of the command line (count > 0);
// returns nothing. The program's task.
void readCommandLine(LONG count, char** vector);
// Reads the settings from the start-up icons' tool types (count 0);
// returns nothing. The program's task.
void readToolTypes(WBStartup* startup);
