// In tests the program's end (Exit) unwinds back into the test as a
// ProgramExit carrying the exit code, so a test can look at the journal of a
// path that ends the program.
#pragma once

struct ProgramExit {
    int code;
};

// Runs `body`; returns the exit code it ended with, or -1 when it returned.
template <typename Body>
int runUntilExit(Body body) {
    try {
        body();
    } catch (const ProgramExit& e) { return e.code; }
    return -1;
}
