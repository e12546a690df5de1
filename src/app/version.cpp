// The version string, stored in the program file for the system's version
// command (`strings zelmor | grep VER`).
#include "app/version.h"

extern "C" __attribute__((used)) const char zelmorVersionString[] = "$VER: Zelmor for MorphOS";

const char* programVersionString() { return zelmorVersionString; }
