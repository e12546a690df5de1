// The frame timer: one request on the timer device's E-clock unit, sent
// again for every period of a fifteenth of a second.
//
// Call order fixed by tests: the open, each SendIO with its E-clock time and
// the releases in their order are read from the journal
// (tests/clock/frame_timer_test.cpp). Keep the order.
#include "clock/frame_timer.h"

FrameTimer frameTimer = {nullptr, nullptr, false, false, 0, 0};

namespace {
constexpr ULONG FRAMES_PER_SECOND = 15;
constexpr ULONG TIMEREQUEST_SIZE = 40;

IORequest* ioRequest() { return &frameTimer.request->tr_node; }
}  // namespace

LONG openFrameTimer() {
    // Start from nothing held.
    closeFrameTimer();

    frameTimer.replyPort = CreateMsgPort();
    if (frameTimer.replyPort == nullptr) return 0;
    frameTimer.replyPort->mp_Pri = 0;
    frameTimer.replyPort->mp_Name = nullptr;

    frameTimer.request = reinterpret_cast<timerequest*>(CreateIORequest(frameTimer.replyPort, TIMEREQUEST_SIZE));
    if (frameTimer.request == nullptr) return 0;

    if (OpenDevice("timer.device", UNIT_ECLOCK, ioRequest(), 0) != 0) return 0;
    frameTimer.deviceOpen = true;

    // The device base serves only to read the E-clock frequency.
    Device* timerBase = static_cast<Device*>(ResolveAddress(ioRequest()->io_Device.get()));
    EClockVal now{};
    frameTimer.frequency = ReadEClock(timerBase, &now);

    frameTimer.signalMask = 1u << frameTimer.replyPort->mp_SigBit;
    return 1;
}

void startFrameTimer() {
    if (!frameTimer.deviceOpen || frameTimer.inFlight) return;
    IORequest* request = ioRequest();
    request->io_Flags = 0;
    request->io_Command = TR_ADDREQUEST;
    frameTimer.request->tr_time.ev_hi = 0;
    frameTimer.request->tr_time.ev_lo = frameTimer.frequency / FRAMES_PER_SECOND;
    frameTimer.inFlight = true;
    SendIO(request);
}

void finishFrameTimer() {
    if (frameTimer.request == nullptr) return;
    WaitIO(ioRequest());
    frameTimer.inFlight = false;
}

void closeFrameTimer() {
    // A period still running is waited for, never aborted.
    if (frameTimer.inFlight) finishFrameTimer();
    if (frameTimer.deviceOpen) {
        CloseDevice(ioRequest());
        frameTimer.deviceOpen = false;
    }
    if (frameTimer.request != nullptr) {
        DeleteIORequest(ioRequest());
        frameTimer.request = nullptr;
    }
    if (frameTimer.replyPort != nullptr) {
        DeleteMsgPort(frameTimer.replyPort);
        frameTimer.replyPort = nullptr;
    }
    frameTimer.signalMask = 0;
    frameTimer.frequency = 0;
}
