// Devices and I/O requests. A driver registers by name; OpenDevice lets it
// fill in io_Device and io_Unit (32-bit addresses). SendIO marks a request
// in flight and hands it to the driver, which calls platform::completeIO (from any
// thread) to mark it done and reply it to its reply port. The in-flight
// state lives here under one mutex, together with the reply, so WaitIO
// never misses a completion.
//
// Faults: "CreateIORequest" (returns null), "OpenDevice" (returns an error).
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"

#include "exec/exec_state.h"

namespace {

platform::exec::Devices& devices() { return platform::exec::state().devices; }

platform::DeviceDriver* driverOf(const IORequest* request) {
    auto* base = static_cast<Device*>(ResolveAddress(request->io_Device.get()));
    if (!base) return nullptr;
    auto& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.byBase.find(base);
    return it == d.byBase.end() ? nullptr : it->second;
}

bool inFlight(const IORequest* request) {
    auto& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.flying(request);
}

MsgPort* replyPortOf(const IORequest* request) {
    return static_cast<MsgPort*>(ResolveAddress(request->io_Message.mn_ReplyPort.get()));
}
}  // namespace

namespace platform::exec {
int requestSerial(const void* request) {
    auto& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.ids.find(static_cast<const IORequest*>(request));
    return it == d.ids.end() ? 0 : it->second;
}
}  // namespace platform::exec

std::string platform::requestId(const IORequest* request) {
    if (!request) return "null";
    const int serial = platform::exec::requestSerial(request);
    return serial ? "req" + std::to_string(serial) : std::string("req?");
}

void platform::registerDevice(platform::DeviceDriver* driver) {
    if (!driver || !driver->name) return;
    if (driver->base) MapAddress(driver->base, sizeof(Device));
    auto& d = devices();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.byName[driver->name] = driver;
    if (driver->base) d.byBase[driver->base] = driver;
}

IORequest* CreateIORequest(MsgPort* port, ULONG size) {
    IORequest* request = nullptr;
    if (port && size >= sizeof(IORequest) && !faults::hit("CreateIORequest"))
        request = static_cast<IORequest*>(platform::exec::allocMapped(size));
    if (request) {
        request->io_Message.mn_ReplyPort.set(AddressOf(port));
        request->io_Message.mn_Length.set(UWORD(size > 0xFFFF ? 0xFFFF : size));
        auto& d = devices();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.ids[request] = ++d.nextId;
    }
    if (journal::on())
        journal::record("CreateIORequest(" + platform::exec::portId(port) + ", " + std::to_string(size) + ") -> " +
                        platform::requestId(request));
    return request;
}

void DeleteIORequest(IORequest* request) {
    if (!request) return;
    if (journal::on()) journal::record("DeleteIORequest(" + platform::requestId(request) + ")");
    // A request still in flight would be completed into freed memory.
    if (inFlight(request)) WaitIO(request);
    {
        auto& d = devices();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.ids.erase(request);
    }
    platform::exec::removeMessage(replyPortOf(request), &request->io_Message);
    platform::exec::freeMapped(request);
}

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG flags) {
    BYTE error = platform::IOERR_OPENFAIL;
    platform::DeviceDriver* driver = nullptr;
    if (name && request && !faults::hit("OpenDevice")) {
        auto& d = devices();
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.byName.find(name);
        if (it != d.byName.end()) driver = it->second;
    }
    if (driver) {
        error = driver->open ? driver->open(unit, request, flags) : BYTE(0);
        if (error == 0 && !request->io_Device.get()) request->io_Device.set(AddressOf(driver->base));
        if (error != 0) request->io_Device.set(0);
    }
    if (request) request->io_Error = error;
    if (journal::on())
        journal::recordf("OpenDevice(%s, %u) -> %d", platform::quoted(name ? name : "").c_str(), unsigned(unit),
                         int(error));
    return error;
}

void CloseDevice(IORequest* request) {
    if (!request) return;
    if (journal::on()) journal::record("CloseDevice(" + platform::requestId(request) + ")");
    platform::DeviceDriver* driver = driverOf(request);
    if (!driver) return;
    if (inFlight(request)) WaitIO(request);
    if (driver->close) driver->close(request);
    request->io_Device.set(0);
    request->io_Unit.set(0);
}

void SendIO(IORequest* request) {
    if (!request) return;
    platform::DeviceDriver* driver = driverOf(request);
    bool busy;
    {
        auto& d = devices();
        std::lock_guard<std::mutex> lock(d.mutex);
        busy = d.flying(request);
        if (!busy) d.inFlight.push_back(request);
    }
    // A request in flight belongs to its device until it completes.
    if (busy) {
        if (journal::on()) journal::record("SendIO(" + platform::requestId(request) + ") -> busy");
        return;
    }
    request->io_Message.mn_Node.ln_Type = NT_MESSAGE;
    request->io_Flags &= UBYTE(~IOF_QUICK);
    request->io_Error = 0;
    if (driver && driver->beginIO) {
        driver->beginIO(request);
    } else {
        // Not open: fail the request at once so nobody waits for it.
        if (journal::on()) journal::record("SendIO(" + platform::requestId(request) + ") -> not open");
        request->io_Error = platform::IOERR_OPENFAIL;
        platform::completeIO(request);
    }
}

void platform::completeIO(IORequest* request) {
    if (!request) return;
    auto& d = devices();
    platform::exec::PortSignal signal;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.inFlight.erase(std::remove(d.inFlight.begin(), d.inFlight.end(), request), d.inFlight.end());
        request->io_Message.mn_Node.ln_Type = NT_REPLYMSG;
        if (MsgPort* port = replyPortOf(request))
            signal = platform::exec::enqueueUnsignalled(port, &request->io_Message);
        d.completed.notify_all();
    }
    // Raised once the mutex is free: the woken task asks for it at once
    // (WaitIO, CheckIO), and would otherwise sleep on it a second time.
    // Whoever sees the request done before the signal finds its reply
    // queued already.
    Signal(signal.task, signal.mask);
}

Task* platform::replyTaskOf(const IORequest* request) {
    MsgPort* port = request ? replyPortOf(request) : nullptr;
    return port ? port->mp_SigTask : nullptr;
}

BYTE WaitIO(IORequest* request) {
    if (!request) return platform::IOERR_OPENFAIL;
    if (journal::on()) journal::record("WaitIO(" + platform::requestId(request) + ")");
    MsgPort* port = replyPortOf(request);
    for (;;) {
        // Completion marks the request done and queues it in one step, so
        // checking the state before the queue never misses it.
        const bool flying = inFlight(request);
        if (platform::exec::removeMessage(port, &request->io_Message) || !flying) break;
        if (port && port->mp_SigTask == platform::exec::currentTask()) {
            Wait(1u << port->mp_SigBit);
        } else {
            // No reply port of ours to sleep on: wait for the completion.
            auto& d = devices();
            std::unique_lock<std::mutex> lock(d.mutex);
            d.completed.wait(lock, [&] { return !d.flying(request); });
        }
    }
    // Other messages may wait at the same port: keep its signal raised.
    if (port && port->queue && platform::exec::firstMessage(port)) Signal(port->mp_SigTask, 1u << port->mp_SigBit);
    return request->io_Error;
}

BOOL CheckIO(IORequest* request) {
    if (!request) return TRUE;
    return inFlight(request) ? FALSE : TRUE;
}
