// What the other platform components need from exec beyond its public face.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "exec.h"

namespace platform {

// The program's task: the main thread's task, made when exec starts.
Task* mainTask();

// An event pump lets a task's Wait sleep on the window system's connection
// as well as on its signals. Wait calls `deliver` on the task itself at its
// start and whenever it wakes: it delivers every window-system event that
// is already there (also those the window system has read and keeps
// buffered) without blocking, and may raise signals. When `connection`
// gives a descriptor (>= 0), Wait then sleeps in poll() on that descriptor
// together with the task's own wake-up descriptor, which Signal from other
// tasks writes to; no other task ever calls into the window system. Without
// a connection (or without `connection`) Wait only delivers and sleeps on
// its own. `deadline`, when set, says when Wait must deliver next even if
// nothing wakes the task before (its own timed events, such as ticks); it is
// asked each time the task goes to sleep. A null pump (or all functions
// null) removes it.
struct EventPump {
    void (*deliver)();
    int (*connection)();
    std::optional<std::chrono::steady_clock::time_point> (*deadline)() = nullptr;
};
void setTaskEventPump(Task* task, const platform::EventPump* pump);

// AllocVec's blocks still held (the program frees every block it takes, so
// any held when it has ended is a leak): how many and their bytes, of those
// allocated after the block with serial `since` (0: all).
struct HeldMemory {
    size_t blocks = 0;
    size_t bytes = 0;
};
HeldMemory allocVecMemoryHeld(uint32_t since = 0);
// The serial of the newest block allocated so far (0: none yet).
uint32_t lastAllocVecSerial();

// Raises `mask` on `task` like Signal, but does not end a Wait in progress:
// the bits are returned by the task's next Wait, together with whatever ends
// it (at once when that Wait starts with them raised). For a signal whose
// wake-up has no work of its own, so that raising it costs the sleeper no
// wake-up. Any task may call it.
void signalQuietly(Task* task, ULONG mask);

// Like WaitPortTimeout, to an exact deadline: the first message at the port
// (left in place), or null once `deadline` has passed. The caller sleeps
// until one of the two, without waking in between. For the port's own task.
Message* waitPortUntil(MsgPort* port, std::chrono::steady_clock::time_point deadline);
// When the calling task's last Wait returned (the epoch before any): for a
// task that draws once a wait, when its drawing began.
std::chrono::steady_clock::time_point lastWaitReturn();
// The signals raised on a task and not yet taken by its Wait or SetSignal:
// a snapshot, for watching a task from another one (any task).
ULONG pendingSignals(Task* task);

// Library backends: a library whose probe answers false cannot be opened
// (OpenLibrary gives null). The probe runs at most once per process, on
// the first OpenLibrary of the name.
void registerLibraryProbe(const char* name, bool (*canStart)());

// Devices. A driver registers itself when the program starts; it fills
// io_Device in `open`; `beginIO` starts a request and, when it completes
// (at once or later, from any thread), the driver calls platform::completeIO.
struct DeviceDriver {
    const char* name;
    Device* base;
    BYTE (*open)(ULONG unit, IORequest* request, ULONG flags);
    void (*close)(IORequest* request);
    void (*beginIO)(IORequest* request);
};
void registerDevice(platform::DeviceDriver* driver);
// The error of a request that cannot be opened or carried out.
constexpr BYTE IOERR_OPENFAIL = -1;
// Marks the request done and replies it to its reply port.
void completeIO(IORequest* request);
// The request's short id for the journal ("req1", given by CreateIORequest).
std::string requestId(const IORequest* request);
// The task a request's reply goes to (its reply port's task); null when the
// reply port does not resolve. Any task.
Task* replyTaskOf(const IORequest* request);

// Timed work that a waiting task does itself, so that no other thread has to
// wake to do it and wake the task in turn (the timer's requests): `next`
// gives the earliest deadline of such work for the task, `runDue` does what
// is due (it may raise the task's signals). Wait asks `next` each time the
// task goes to sleep and calls `runDue` at its start and at each wake-up, on
// the waiting task. Set once, by the driver that has such work.
struct TaskDeadlines {
    std::optional<std::chrono::steady_clock::time_point> (*next)(Task* task);
    void (*runDue)(Task* task);
};
void setTaskDeadlines(const TaskDeadlines* deadlines);
}  // namespace platform
