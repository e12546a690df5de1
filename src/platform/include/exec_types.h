// Basic types of the platform the program is written for, and the 32-bit
// big-endian words that cross message boundaries.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = int8_t;
using UBYTE = uint8_t;
using WORD = int16_t;
using UWORD = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int16_t;
using APTR = void*;
using STRPTR = char*;
using CONST_STRPTR = const char*;
// A 32-bit platform address (see address_map.h); 0 is the null address.
using APTR32 = uint32_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Big-endian helpers for byte-exact layouts: Get returns the value at p,
// Put stores v there. Pure functions: any task (on memory it may touch).
inline ULONG GetBE32(const void* p) {
    const UBYTE* b = static_cast<const UBYTE*>(p);
    return (ULONG(b[0]) << 24) | (ULONG(b[1]) << 16) | (ULONG(b[2]) << 8) | ULONG(b[3]);
}
inline UWORD GetBE16(const void* p) {
    const UBYTE* b = static_cast<const UBYTE*>(p);
    return UWORD((b[0] << 8) | b[1]);
}
inline void PutBE32(void* p, ULONG v) {
    UBYTE* b = static_cast<UBYTE*>(p);
    b[0] = UBYTE(v >> 24);
    b[1] = UBYTE(v >> 16);
    b[2] = UBYTE(v >> 8);
    b[3] = UBYTE(v);
}
inline void PutBE16(void* p, UWORD v) {
    UBYTE* b = static_cast<UBYTE*>(p);
    b[0] = UBYTE(v >> 8);
    b[1] = UBYTE(v);
}

// A 32-bit big-endian word stored as bytes: byte alignment, so it may sit on
// any boundary inside a packed layout. get() returns the value, set() stores
// it; any task that owns the bytes.
struct BE32 {
    UBYTE b[4];
    ULONG get() const { return GetBE32(b); }
    void set(ULONG v) { PutBE32(b, v); }
};
struct BE16 {
    UBYTE b[2];
    UWORD get() const { return GetBE16(b); }
    void set(UWORD v) { PutBE16(b, v); }
};

// Tag lists.
using Tag = ULONG;
struct TagItem {
    Tag ti_Tag;
    uintptr_t ti_Data;
};
constexpr Tag TAG_DONE = 0;
constexpr Tag TAG_END = 0;
constexpr Tag TAG_IGNORE = 1;
