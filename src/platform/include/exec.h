// exec: tasks, signals, message ports and messages, the public port list,
// memory, libraries and devices. Each prototype says what it returns and
// which task may call it; "any task" means any thread, since every thread
// that calls into exec is a task.
#pragma once
#include "address_map.h"
#include "exec_types.h"

// Node types.
constexpr UBYTE NT_MESSAGE = 5;
constexpr UBYTE NT_REPLYMSG = 7;

// The standard message header, 20 bytes, big-endian, 32-bit addresses.
// The message system keeps its own queue links; it sets ln_Type on sending
// (NT_MESSAGE) and on replying (NT_REPLYMSG) and reads mn_ReplyPort, the
// 32-bit address of the port that ReplyMsg returns the message to.
struct Node {
    BE32 ln_Succ;
    BE32 ln_Pred;
    UBYTE ln_Type;
    BYTE ln_Pri;
    BE32 ln_Name;
};
struct Message {
    Node mn_Node;
    BE32 mn_ReplyPort;
    BE16 mn_Length;
};
static_assert(sizeof(Message) == 20, "message header is 20 bytes");

struct Task;
struct MsgPort;

// Signals.
constexpr ULONG SIGBREAKF_CTRL_C = 1u << 12;
constexpr ULONG SIGBREAKF_CTRL_D = 1u << 13;
constexpr ULONG SIGBREAKF_CTRL_E = 1u << 14;
constexpr ULONG SIGBREAKF_CTRL_F = 1u << 15;

// The calling task for null (or the task of that name, null when none has
// it). Every thread that calls into exec is a task; the main thread is the
// program's task. Any task.
Task* FindTask(CONST_STRPTR name);
// Allocates signal `number` (0..31) or, for -1, the highest free one of the
// calling task. Returns its number or -1. Bits 0..15 are reserved. On the
// calling task's own signals.
BYTE AllocSignal(LONG number);
// Frees a signal of the calling task; returns nothing. Freeing a free or
// reserved signal is harmless.
void FreeSignal(LONG number);
// Raises signals on a task; wakes it if it waits for any of them. Returns
// nothing. Any task, for any task.
void Signal(Task* task, ULONG mask);
// Sleeps until any signal of `mask` is raised on the calling task; returns the
// raised signals of the mask and clears them. On the calling task's own
// signals.
ULONG Wait(ULONG mask);
// Sets the calling task's signals under `mask` to `newSignals`; returns the
// previous signals. On the calling task's own signals.
ULONG SetSignal(ULONG newSignals, ULONG mask);

// Starts a task running `entry(arg)` on a thread of its own; null for a null
// entry or when no thread can be started. Any task.
Task* CreateTask(CONST_STRPTR name, void (*entry)(void*), void* arg);
// Waits for a task created by CreateTask to return, and frees it; returns
// nothing. Any task but the one joined.
void JoinTask(Task* task);

// Message ports. A port signals its task (the creator) with mp_SigBit.
struct MsgPort {
    char* mp_Name;  // null for a private port
    BYTE mp_Pri;
    UBYTE mp_SigBit;
    Task* mp_SigTask;
    struct PortQueue* queue;  // the message system's own
};
// A new private port of the calling task with a newly allocated signal;
// null when no signal is free. Mapped in the address map. Any task; the port
// belongs to the caller.
MsgPort* CreateMsgPort();
// Deletes a port (null is harmless) and frees its signal; returns nothing.
// The port's own task.
void DeleteMsgPort(MsgPort* port);
// Puts a message on a port and raises the port's signal; returns nothing.
// Any task.
void PutMsg(MsgPort* port, Message* message);
// The next message of a port, or null. The port's own task.
Message* GetMsg(MsgPort* port);
// Returns a message to the port named by its mn_ReplyPort; a message without
// a reply port is marked replied and dropped. Returns nothing. Any task
// (the one that received the message).
void ReplyMsg(Message* message);
// Waits until a message is queued at the port; returns it (still queued).
// The port's own task.
Message* WaitPort(MsgPort* port);
// Like WaitPort with a time limit in milliseconds; null when it ran out.
// The port's own task.
Message* WaitPortTimeout(MsgPort* port, ULONG milliseconds);

// The public port list; any task.
// Adds the port under its mp_Name (which must be set); returns nothing.
void AddPort(MsgPort* port);
// Takes the port off the list (a port not on it is harmless); returns nothing.
void RemPort(MsgPort* port);
// The public port of exactly that name, or null.
MsgPort* FindPort(CONST_STRPTR name);

// Memory.
constexpr ULONG MEMF_ANY = 0;
constexpr ULONG MEMF_PUBLIC = 1u << 0;
constexpr ULONG MEMF_CLEAR = 1u << 16;
// Memory of `size` bytes, mapped in the address map; null for 0 bytes or
// when none is left. Any task.
APTR AllocVec(ULONG size, ULONG flags);
// Frees memory from AllocVec (null is harmless) and unmaps it; returns
// nothing. Any task.
void FreeVec(APTR memory);

// Libraries.
struct Library {
    const char* lib_Name;
    UWORD lib_Version;
    UWORD lib_Revision;
    LONG lib_OpenCnt;
};
// The base of a known library whose version is at least `version` and whose
// backend can start on this machine; null otherwise. Any task.
Library* OpenLibrary(CONST_STRPTR name, ULONG version);
// Closes a library opened by OpenLibrary (null is harmless); returns
// nothing. Any task.
void CloseLibrary(Library* base);

// Devices and I/O requests.
struct Device {
    Library dd_Library;
};
struct Unit {
    ULONG unit_Number;
};
// An I/O request: the message header, then 32-bit addresses of the device
// and unit (see ResolveAddress), the command, flags and error.
struct IORequest {
    Message io_Message;
    BE32 io_Device;
    BE32 io_Unit;
    UWORD io_Command;
    UBYTE io_Flags;
    BYTE io_Error;
};
static_assert(sizeof(IORequest) == 32, "IORequest is 32 bytes");

constexpr UWORD CMD_INVALID = 0;
constexpr UBYTE IOF_QUICK = 1;

// A zeroed request of `size` bytes (at least sizeof(IORequest)) whose replies
// go to `port`; null for a null port or a smaller size. Requests, devices
// and their I/O: the task that owns the request's reply port.
IORequest* CreateIORequest(MsgPort* port, ULONG size);
// Frees a request (null is harmless); returns nothing.
void DeleteIORequest(IORequest* request);
// 0 on success, with io_Device filled in; an error code otherwise.
BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG flags);
// Closes the request's device (one not open is harmless); returns nothing.
void CloseDevice(IORequest* request);
// Starts the request and returns at once; on completion it is replied to its
// reply port. Returns nothing.
void SendIO(IORequest* request);
// Waits for the request to complete and takes it off its reply port;
// returns its io_Error (0: done).
BYTE WaitIO(IORequest* request);
// Non-zero when the request has completed (or was never sent).
BOOL CheckIO(IORequest* request);
