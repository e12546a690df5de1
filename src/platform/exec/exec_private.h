// Records and helpers shared by the exec sources only.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "exec/exec_internal.h"

// Signals 0..15 are the system's; SIGBREAKF_CTRL_C and its three neighbours
// are among them and always allocated.
constexpr ULONG kReservedSignals = 0x0000FFFFu;

struct Task {
    std::string name;
    std::thread::id thread;
    std::thread runner;  // set for tasks made by CreateTask
    std::mutex mutex;
    std::condition_variable wakeUp;
    ULONG allocated = kReservedSignals;
    ULONG received = 0;
    ULONG waitingFor = 0;  // the mask of a Wait in progress, 0 otherwise
    bool inPump = false;  // sleeping in poll() on the pump's connection
    platform::EventPump pump{};  // all null: no pump
    int wakeFd = -1;  // eventfd that Signal writes to while inPump
};

// A port's own message queue.
struct PortQueue {
    std::mutex mutex;
    std::deque<Message*> messages;
    int serial = 0;
};

namespace platform::exec {
// The calling thread's task, made on first use.
Task* currentTask();
// Allocates / frees a signal of a given task.
BYTE allocSignalOf(Task* task, LONG number);
void freeSignalOf(Task* task, LONG number);
// Waits for any signal of `mask` on the calling task until `deadline` (none:
// no limit); returns the raised signals of the mask (cleared), 0 on time-out.
ULONG waitSignals(ULONG mask, std::optional<std::chrono::steady_clock::time_point> deadline);
// Closes the task's wake-up descriptor, if it has one (when it is freed).
void closeWakeDescriptor(Task* task);
// Queues a message at a port and signals the port's task, without touching
// the message's type.
void enqueue(MsgPort* port, Message* message);
// The signal a queued message owes its port's task.
struct PortSignal {
    Task* task = nullptr;
    ULONG mask = 0;
};
// enqueue() without the signal: the caller raises it (Signal) once it has
// released its own locks. Any task.
PortSignal enqueueUnsignalled(MsgPort* port, Message* message);
// Takes exactly this message off the port; false when it is not queued.
bool removeMessage(MsgPort* port, Message* message);
// The first message at a valid port, left in place; null when there is none.
Message* firstMessage(MsgPort* port);
// Short ids for the journal: "portN"; for a message "reqN" when it is an
// I/O request, "memN" when it is a block of AllocVec, else "msgN" (given on
// first use).
std::string portId(const MsgPort* port);
std::string messageId(const Message* message);
// Zeroed memory mapped in the address map, not journaled.
void* allocMapped(size_t size);
void freeMapped(void* memory);
// The journal serial of an AllocVec block (N of "memN"), 0 for other memory.
uint32_t blockSerial(const void* memory);
// The serial of an I/O request (N of "reqN"), 0 for anything else.
int requestSerial(const void* request);
}  // namespace platform::exec
