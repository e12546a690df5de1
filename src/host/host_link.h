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
    bool messageSent;  // the message went to the host at least once
    bool awaitingReply;  // the host holds the message: sent, not yet replied
};
extern HostLink hostLink;

// The host's public port (kept in hostLink), or null when there is none.
// The program's task, as are all of these.
MsgPort* findHost();
// Allocates the two host signals and notes the program's task: 0 when both
// were allocated, -1 when either failed.
LONG allocateHostSignals();
// Sends the registration and waits for the reply: the host's `accepted`
// value, non-zero when accepted (0 also when the host did not answer).
WORD registerWithHost();
// The release exchange, then frees what the link holds (harmless when
// nothing is held); returns nothing.
void releaseHostLink();
