// The player protocol as the player sees it: the name of its public port and
// the registration message, 56 bytes, big-endian, whose address fields hold
// 32-bit platform addresses. The player task and the tests' peer program
// read and write the message through these offsets only; the program has
// its own names for the same bytes (host/host_link.h), and its test checks
// them byte by byte, independently of this file.
#pragma once
#include <cstdint>

namespace platform::player::protocol {
inline constexpr char kPortName[] = "AmigaAMP plugin port";
inline constexpr uint16_t kMessageSize = 56;

// Byte offsets. The exec message header the message starts with:
inline constexpr uint32_t kNodeType = 8;  // UBYTE, NT_MESSAGE / NT_REPLYMSG
inline constexpr uint32_t kReplyPort = 14;  // the reply port's address
inline constexpr uint32_t kLength = 18;  // UWORD, the message's size in bytes
// The fields a registration fills in and a release clears:
inline constexpr uint32_t kFirstSignalMask = 20;
inline constexpr uint32_t kTask = 24;  // the program's task
inline constexpr uint32_t kFirstWord = 28;
inline constexpr uint32_t kSecondWord = 32;
inline constexpr uint32_t kSecondSignalMask = 40;  // raised after each new buffer
inline constexpr uint32_t kHostArea = 44;
inline constexpr uint32_t kSamplePointer = 52;  // the word the player points at its buffer
inline constexpr uint32_t kClearedByARelease[] = {kFirstSignalMask,  kTask,     kFirstWord,    kSecondWord,
                                                  kSecondSignalMask, kHostArea, kSamplePointer};
// The player's answer, UWORD: 0xFFFF accepted, 0 rejected.
inline constexpr uint32_t kAccepted = 36;
inline constexpr uint16_t kAccept = 0xFFFF;
inline constexpr uint16_t kReject = 0;
}  // namespace platform::player::protocol
