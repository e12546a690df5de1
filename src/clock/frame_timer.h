// The frame timer: one request on the E-clock unit, re-sent every period.
#pragma once
#include "exec.h"
#include "timer.h"

struct FrameTimer {
    MsgPort* replyPort;
    timerequest* request;
    bool deviceOpen;
    bool inFlight;
    ULONG frequency;
    ULONG signalMask;
};
extern FrameTimer frameTimer;

// Opens the timer request on the E-clock unit: 1 on success, 0 on failure.
// The program's task, as are all of these.
LONG openFrameTimer();
// Sends the request for one period and returns (nothing) at once.
void startFrameTimer();
// Collects the completed request; returns nothing.
void finishFrameTimer();
// Waits for a running period, then releases the timer (harmless when not
// open); returns nothing.
void closeFrameTimer();
