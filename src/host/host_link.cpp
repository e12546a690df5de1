// The link with the host player: the port lookup, the two signals, the
// registration and the release exchange of the 56-byte message.
//
// Every exchange waits for the host's reply for at most
// HOST_REPLY_TIMEOUT_MS. A registration without a reply counts as a
// rejection. Whatever the host was given stays allocated as long as the host
// may still write into it: after a release without a reply (or one that
// could not be sent because the host has gone) the message and the reply
// port are abandoned, not freed.
//
// Call order fixed by tests: the exchange, its bytes and the order of the
// releases are checked byte by byte and through the journal
// (tests/host/host_link_test.cpp).
#include "host/host_link.h"

#include "host/sample_buffer.h"

HostLink hostLink = {nullptr, -1, -1, 0, 0, nullptr, nullptr, nullptr, 0, false, false};

namespace {

// The places in our memory that the message names; the host may write them
// between its reply to the registration and its reply to the release.
LONG firstHostWord = 0;
LONG secondHostWord = 0;
UBYTE hostArea[HOST_AREA_SIZE] = {};

void putField(ULONG offset, ULONG value) { PutBE32(hostLink.message + offset, value); }

// The message goes to the host; the host holds it until its reply.
void sendToHost() {
    PutMsg(hostLink.hostPort, reinterpret_cast<Message*>(hostLink.message));
    hostLink.messageSent = true;
    hostLink.awaitingReply = true;
}

// Waits for the host's reply within the time limit; true when it came.
bool awaitReply() {
    if (WaitPortTimeout(hostLink.replyPort, HOST_REPLY_TIMEOUT_MS) == nullptr) return false;
    if (GetMsg(hostLink.replyPort) == nullptr) return false;
    hostLink.awaitingReply = false;
    return true;
}

// The host is still there: its port is the one found at start-up.
bool hostStillThere() { return hostLink.hostPort != nullptr && FindPort(HOST_PORT_NAME) == hostLink.hostPort; }

ULONG signalMask(BYTE signal) { return signal >= 0 && signal <= 31 ? 1u << signal : 0; }

void freeSignal(BYTE& signal) {
    if (signal == -1) return;
    FreeSignal(signal);
    signal = -1;
}

}  // namespace

MsgPort* findHost() {
    hostLink.hostPort = FindPort(HOST_PORT_NAME);
    return hostLink.hostPort;
}

LONG allocateHostSignals() {
    hostLink.firstSignal = AllocSignal(-1);
    hostLink.secondSignal = AllocSignal(-1);
    hostLink.task = FindTask(nullptr);
    return (hostLink.firstSignal == -1 || hostLink.secondSignal == -1) ? -1 : 0;
}

WORD registerWithHost() {
    hostLink.accepted = 0;
    hostLink.firstSignalMask = signalMask(hostLink.firstSignal);
    hostLink.secondSignalMask = signalMask(hostLink.secondSignal);

    // Without the message or its reply port there is no registration; it
    // counts as a rejection.
    hostLink.message = static_cast<UBYTE*>(AllocVec(HOST_MESSAGE_SIZE, MEMF_PUBLIC | MEMF_CLEAR));
    if (hostLink.message == nullptr) return 0;
    hostLink.replyPort = CreateMsgPort();
    if (hostLink.replyPort == nullptr) return 0;
    hostLink.replyPort->mp_Pri = 0;
    hostLink.replyPort->mp_Name = nullptr;

    Message* header = reinterpret_cast<Message*>(hostLink.message);
    header->mn_Node.ln_Type = NT_MESSAGE;
    header->mn_ReplyPort.set(AddressOf(hostLink.replyPort));
    header->mn_Length.set(UWORD(HOST_MESSAGE_SIZE));
    putField(HostMessageOffset::firstSignalMask, hostLink.firstSignalMask);
    putField(HostMessageOffset::task, MapAddress(hostLink.task, 1));
    putField(HostMessageOffset::firstWordAddress, MapAddress(&firstHostWord, sizeof firstHostWord));
    putField(HostMessageOffset::secondWordAddress, MapAddress(&secondHostWord, sizeof secondHostWord));
    putField(HostMessageOffset::secondSignalMask, hostLink.secondSignalMask);
    putField(HostMessageOffset::hostAreaAddress, MapAddress(hostArea, sizeof hostArea));
    putField(HostMessageOffset::reserved48, 0);
    putField(HostMessageOffset::samplePointerAddress, MapAddress(&samplePointer, sizeof samplePointer));

    // A host that has gone since the lookup is sent nothing.
    if (!hostStillThere()) return 0;
    sendToHost();
    if (!awaitReply()) return 0;
    hostLink.accepted = WORD(GetBE16(hostLink.message + HostMessageOffset::accepted));
    return hostLink.accepted;
}

void releaseHostLink() {
    // True while the host may still write into the message or our memory.
    bool hostMayWrite = false;
    if (hostLink.message != nullptr && hostLink.messageSent) {
        // A late reply to the registration may have come in meanwhile; a
        // message the host still holds cannot be sent again.
        if (hostLink.awaitingReply && GetMsg(hostLink.replyPort) != nullptr) hostLink.awaitingReply = false;
        if (hostLink.awaitingReply || !hostStillThere()) {
            hostMayWrite = true;
        } else {
            putField(HostMessageOffset::firstSignalMask, 0);
            putField(HostMessageOffset::task, 0);
            putField(HostMessageOffset::firstWordAddress, 0);
            putField(HostMessageOffset::secondWordAddress, 0);
            putField(HostMessageOffset::secondSignalMask, 0);
            putField(HostMessageOffset::hostAreaAddress, 0);
            putField(HostMessageOffset::samplePointerAddress, 0);
            sendToHost();
            hostMayWrite = !awaitReply();
        }
    }

    if (hostMayWrite) {
        // Abandoned: never freed while the host may still write into it or
        // reply to its port.
        hostLink.message = nullptr;
        hostLink.replyPort = nullptr;
    }
    if (hostLink.message != nullptr) {
        FreeVec(hostLink.message);
        hostLink.message = nullptr;
    }
    if (hostLink.replyPort != nullptr) {
        DeleteMsgPort(hostLink.replyPort);
        hostLink.replyPort = nullptr;
    }
    hostLink.messageSent = false;
    hostLink.awaitingReply = false;
    freeSignal(hostLink.firstSignal);
    freeSignal(hostLink.secondSignal);
}
