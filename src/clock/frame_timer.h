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

LONG openFrameTimer();
void startFrameTimer();
void finishFrameTimer();
void closeFrameTimer();
