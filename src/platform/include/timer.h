// timer.device: the E-clock unit. The E-clock runs at a fixed frequency of
// TIMER_ECLOCK_FREQUENCY ticks per second, from the monotonic clock or, in
// virtual time, from a clock that advances only by the periods requested.
// Every call: any task.
#pragma once
#include "exec.h"

constexpr ULONG UNIT_MICROHZ = 0;
constexpr ULONG UNIT_VBLANK = 1;
constexpr ULONG UNIT_ECLOCK = 2;
constexpr UWORD TR_ADDREQUEST = 9;
constexpr ULONG TIMER_ECLOCK_FREQUENCY = 3546895;

struct EClockVal {
    ULONG ev_hi;
    ULONG ev_lo;
};
// On the E-clock unit tr_time holds an E-clock count.
struct timerequest {
    IORequest tr_node;
    EClockVal tr_time;
};
static_assert(sizeof(timerequest) == 40, "timerequest is 40 bytes");

// Stores the current E-clock value and returns the frequency.
ULONG ReadEClock(Device* timerBase, EClockVal* dest);

// Virtual time: every request completes at once and the clock advances by
// exactly the ticks asked for. Chosen by the launcher before start-up;
// returns nothing.
void SetVirtualTime(bool on);
// True in virtual time.
bool VirtualTime();
// The current E-clock count (real or virtual), 64 bits.
uint64_t EClockNow();
