// The 32-bit address map. Objects whose address crosses a message in a
// 32-bit field are given a 32-bit platform address here, and whoever receives
// one resolves it back. Lookups are lock-free, so any task may resolve an
// address while another registers or unregisters a different object. Every
// call here: any task.
#pragma once
#include "exec_types.h"

// Gives the object [base, base + size) a 32-bit address and returns the
// address of `base`. An address inside the object (base + k, k < size) is
// the returned value + k. Registering the same base again returns the same
// address (the size grows if larger). Returns 0 for a null base, for an
// object larger than kMaxMappedSize, or when the map is full.
constexpr size_t kMaxMappedSize = size_t(1) << 24;  // 16 MiB
APTR32 MapAddress(const void* base, size_t size);
// The 32-bit address of p, which must lie inside a mapped object; 0 when it
// does not (or p is null).
APTR32 AddressOf(const void* p);
// The native pointer for a 32-bit address, or null for 0 and for an address
// outside every mapped object.
void* ResolveAddress(APTR32 address);
// Forgets the object whose base is `base`; its addresses resolve to null.
// Returns nothing.
void UnmapAddress(const void* base);
