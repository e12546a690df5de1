// The link with the host player: the registration handshake, the message,
// the two signals and the places in our memory that the host writes.
#pragma once
#include "exec.h"

constexpr const char* HOST_PORT_NAME = "AmigaAMP plugin port";
constexpr ULONG HOST_MESSAGE_SIZE = 56;
// How long each exchange waits for the host's reply.
constexpr ULONG HOST_REPLY_TIMEOUT_MS = 2000;
// The size of the area in our memory that the host may write.
constexpr ULONG HOST_AREA_SIZE = 1024;

// Byte offsets of the message fields.
namespace HostMessageOffset {
constexpr ULONG firstSignalMask = 20;
constexpr ULONG task = 24;
constexpr ULONG firstWordAddress = 28;
constexpr ULONG secondWordAddress = 32;
constexpr ULONG accepted = 36;
constexpr ULONG secondSignalMask = 40;
constexpr ULONG hostAreaAddress = 44;
constexpr ULONG reserved48 = 48;
constexpr ULONG samplePointerAddress = 52;
}  // namespace HostMessageOffset

struct HostLink {
    MsgPort* hostPort;
    BYTE firstSignal;
    BYTE secondSignal;
    ULONG firstSignalMask;
    ULONG secondSignalMask;
    Task* task;
    UBYTE* message;  // the 56-byte HostMessage
    MsgPort* replyPort;
    WORD accepted;
    bool messageSent;    // the message went to the host at least once
    bool awaitingReply;  // the host holds the message: sent, not yet replied
};
extern HostLink hostLink;

MsgPort* findHost();
LONG allocateHostSignals();
WORD registerWithHost();
void releaseHostLink();
