// Message ports, messages and the public port list. Each port keeps its
// messages in a queue of its own (the header's links are left alone);
// putting a message raises the port's signal on the port's task.
//
// Faults: "CreateMsgPort" (CreateMsgPort returns null).
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"

#include "exec/exec_state.h"

namespace {
// Moves messages between tasks by pointer. PutMsg and ReplyMsg append to the target port's queue
// under that queue's mutex and then signal the port's task, which sleeps in waitForMessage until
// the queue has a first message and takes it with GetMsg. Nothing is copied, so a message must
// stay alive while it is queued. The list of public ports has a mutex of its own and serves only
// to find a port by name.
platform::exec::PublicPorts& publicPorts() { return platform::exec::state().publicPorts; }
platform::exec::MessageIds& messageIds() { return platform::exec::state().ids; }

// Reads the header, so the pointer must be null or lead to a live port; a port gets its queue in
// CreateMsgPort.
bool validPort(const MsgPort* port) { return port && port->queue; }

void removePublic(MsgPort* port) {
    auto& p = publicPorts();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Does nothing for a port that is not listed, so DeleteMsgPort can call it for private ports
    // too.
    p.ports.erase(std::remove(p.ports.begin(), p.ports.end(), port), p.ports.end());
}
}  // namespace

namespace platform::exec {
std::string portId(const MsgPort* port) {
    if (!port) return "null";
    return "port" + std::to_string(port->queue ? port->queue->serial : 0);
}

std::string messageId(const Message* message) {
    if (!message) return "null";
    if (int request = requestSerial(message)) return "req" + std::to_string(request);
    if (uint32_t block = blockSerial(message)) return "mem" + std::to_string(block);
    auto& m = messageIds();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The counter moves only for a message not seen before: with next at 4, a new message becomes
    // msg5 and next 5; asked again, it is still msg5.
    auto [it, added] = m.ids.try_emplace(message, m.next + 1);
    if (added) ++m.next;
    return "msg" + std::to_string(it->second);
}

PortSignal enqueueUnsignalled(MsgPort* port, Message* message) {
    // Once the message is in the queue its port's owner may take it and
    // delete the port, so what the signal needs is read before that.
    std::lock_guard<std::mutex> lock(port->queue->mutex);
    // The mask has just the port's bit: mp_SigBit 31 gives 0x80000000.
    PortSignal signal{port->mp_SigTask, 1u << port->mp_SigBit};
    port->queue->messages.push_back(message);
    return signal;
}

void enqueue(MsgPort* port, Message* message) {
    const PortSignal signal = enqueueUnsignalled(port, message);
    // Raised after the message is queued and the queue's mutex released, so the woken task finds
    // the message and does not block on that mutex.
    Signal(signal.task, signal.mask);
}

Message* firstMessage(MsgPort* port) {
    std::lock_guard<std::mutex> lock(port->queue->mutex);
    return port->queue->messages.empty() ? nullptr : port->queue->messages.front();
}

// Leaves the port's signal as it is, so the owner may wake to an empty queue; waitForMessage
// allows for that by looking again.
bool removeMessage(MsgPort* port, Message* message) {
    if (!validPort(port)) return false;
    std::lock_guard<std::mutex> lock(port->queue->mutex);
    auto& q = port->queue->messages;
    auto it = std::find(q.begin(), q.end(), message);
    if (it == q.end()) return false;
    q.erase(it);
    return true;
}
}  // namespace platform::exec

MsgPort* CreateMsgPort() {
    Task* task = platform::exec::currentTask();
    // Asking for -1 lets allocSignalOf pick the highest free bit from 31 down to 16. When none is
    // left, or the fault is hit, the bit is -1 and no port is made.
    BYTE bit = faults::hit("CreateMsgPort") ? BYTE(-1) : platform::exec::allocSignalOf(task, -1);
    MsgPort* port = nullptr;
    if (bit >= 0) {
        port = new MsgPort{};
        port->mp_SigBit = UBYTE(bit);
        port->mp_SigTask = task;
        port->queue = new PortQueue;
        port->queue->serial = ++messageIds().nextPort;
        // ReplyMsg finds its port through a 32-bit address, which resolves only for mapped memory.
        MapAddress(port, sizeof(MsgPort));
    }
    if (journal::on()) journal::record("CreateMsgPort() -> " + platform::exec::portId(port));
    return port;
}

void DeleteMsgPort(MsgPort* port) {
    if (!validPort(port)) return;
    if (journal::on()) journal::record("DeleteMsgPort(" + platform::exec::portId(port) + ")");
    // A port that is still public would be found after it is gone.
    removePublic(port);
    // Also clears the bit if it is still raised, so its next user does not start with an old
    // signal.
    platform::exec::freeSignalOf(port->mp_SigTask, port->mp_SigBit);
    // Unmapped before the memory is freed, so the map does not lead to a deleted port. Messages
    // still queued are not freed or replied; only the queue's pointers to them go.
    UnmapAddress(port);
    delete port->queue;
    delete port;
}

void PutMsg(MsgPort* port, Message* message) {
    if (!validPort(port) || !message) return;
    // Journaled, and the type set, before queueing: once the message is in the queue, the receiver
    // may take and free it at any moment.
    if (journal::on())
        journal::record("PutMsg(" + platform::exec::portId(port) + ", " + platform::exec::messageId(message) + ")");
    message->mn_Node.ln_Type = NT_MESSAGE;
    platform::exec::enqueue(port, message);
}

// Does not clear the port's signal. Several messages may raise the one bit only once, so a task
// woken by it should call GetMsg until it returns null.
Message* GetMsg(MsgPort* port) {
    if (!validPort(port)) return nullptr;
    Message* message = nullptr;
    {
        std::lock_guard<std::mutex> lock(port->queue->mutex);
        if (!port->queue->messages.empty()) {
            message = port->queue->messages.front();
            port->queue->messages.pop_front();
        }
    }
    if (journal::on())
        journal::record("GetMsg(" + platform::exec::portId(port) + ") -> " + platform::exec::messageId(message));
    return message;
}

void ReplyMsg(Message* message) {
    if (!message) return;
    const APTR32 replyAddress = message->mn_ReplyPort.get();
    MsgPort* port = replyAddress ? static_cast<MsgPort*>(ResolveAddress(replyAddress)) : nullptr;
    if (journal::on())
        journal::record("ReplyMsg(" + platform::exec::messageId(message) + ") -> " +
                        (port ? platform::exec::portId(port) : std::string(replyAddress ? "lost" : "none")));
    // Set even when there is no port to reply to, so the type alone does not tell that the reply
    // was delivered.
    message->mn_Node.ln_Type = NT_REPLYMSG;
    if (validPort(port)) platform::exec::enqueue(port, message);
}

namespace {
// Sleeps on the port's signal until a message is there (returned, left in
// place) or the deadline, if any, has passed (null).
Message* waitForMessage(MsgPort* port, std::optional<std::chrono::steady_clock::time_point> deadline) {
    // waitSignals sleeps on the calling task's signals, so the caller must be the port's own task.
    const ULONG mask = 1u << port->mp_SigBit;
    for (;;) {
        // The queue decides, not the signal: an earlier wait may have taken the bit while its
        // message stayed queued, or the bit may be raised for a message already gone. Looking
        // before the deadline test also means a message already there is returned even when the
        // time is up.
        if (Message* message = platform::exec::firstMessage(port)) return message;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return nullptr;
        platform::exec::waitSignals(mask, deadline);
    }
}
}  // namespace

Message* WaitPort(MsgPort* port) {
    if (!validPort(port)) return nullptr;
    Message* message = waitForMessage(port, std::nullopt);
    if (journal::on())
        journal::record("WaitPort(" + platform::exec::portId(port) + ") -> " + platform::exec::messageId(message));
    return message;
}

Message* WaitPortTimeout(MsgPort* port, ULONG milliseconds) {
    if (!validPort(port)) return nullptr;
    // With 0 milliseconds this is a plain look at the queue: the first message or null, without
    // sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (Message* message = waitForMessage(port, deadline)) return message;
    if (journal::on())
        journal::record("WaitPortTimeout(" + platform::exec::portId(port) + ", " + std::to_string(milliseconds) +
                        ") -> null");
    return nullptr;
}

Message* platform::waitPortUntil(MsgPort* port, std::chrono::steady_clock::time_point deadline) {
    if (!validPort(port)) return nullptr;
    return waitForMessage(port, deadline);
}

void AddPort(MsgPort* port) {
    // FindPort matches by mp_Name, so a port without a name could not be found. The name is read
    // at every search and must stay valid while the port is listed.
    if (!validPort(port) || !port->mp_Name) return;
    if (journal::on())
        journal::record("AddPort(" + platform::exec::portId(port) + ", " + platform::quoted(port->mp_Name) + ")");
    auto& p = publicPorts();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Adding a listed port again keeps its one entry and its place.
    if (std::find(p.ports.begin(), p.ports.end(), port) == p.ports.end()) p.ports.push_back(port);
}

void RemPort(MsgPort* port) {
    if (!port) return;
    if (journal::on()) journal::record("RemPort(" + platform::exec::portId(port) + ")");
    removePublic(port);
}

MsgPort* FindPort(CONST_STRPTR name) {
    MsgPort* found = nullptr;
    if (name) {
        auto& p = publicPorts();
        std::lock_guard<std::mutex> lock(p.mutex);
        for (MsgPort* port : p.ports)
            if (port->mp_Name && std::string_view(port->mp_Name) == name) {
                // Of several ports with the same name, the one added first wins. The mutex covers
                // only the search, so the caller must know by other means that the port outlives
                // its use.
                found = port;
                break;
            }
    }
    if (journal::on())
        journal::record("FindPort(" + platform::quoted(name ? name : "") + ") -> " +
                        (found ? platform::exec::portId(found) : "null"));
    return found;
}
