// The sample pointer and the samples behind it. The host writes both on its
// own schedule; we read them with relaxed atomic loads, without a lock and
// without a copy.
#include "host/sample_buffer.h"

#include <atomic>
#include <bit>

#include "address_map.h"

alignas(std::atomic_ref<APTR32>::required_alignment) APTR32 samplePointer = 0;

const SampleBuffer* currentSampleBuffer() {
    APTR32 address = std::atomic_ref<APTR32>(samplePointer).load(std::memory_order_relaxed);
    if (address == 0) return nullptr;
    const UBYTE* first = static_cast<const UBYTE*>(ResolveAddress(address));
    if (first == nullptr) return nullptr;
    // The values are read as 16-bit words, and all of them must lie in
    // mapped memory; a pointer that fails either test is treated as none.
    if (reinterpret_cast<uintptr_t>(first) % alignof(UWORD) != 0) return nullptr;
    const ULONG lastByte = SAMPLE_VALUES * sizeof(UWORD) - 1;
    if (address > UINT32_MAX - lastByte) return nullptr;
    if (reinterpret_cast<uintptr_t>(ResolveAddress(address + lastByte)) !=
        reinterpret_cast<uintptr_t>(first) + lastByte)
        return nullptr;
    return reinterpret_cast<const SampleBuffer*>(first);
}

WORD sampleValue(const SampleBuffer* buffer, ULONG index) {
    if (buffer == nullptr || index >= SAMPLE_VALUES) return 0;
    UWORD* values = reinterpret_cast<UWORD*>(const_cast<SampleBuffer*>(buffer));
    UWORD raw = std::atomic_ref<UWORD>(values[index]).load(std::memory_order_relaxed);
    // Stored big-endian.
    if constexpr (std::endian::native == std::endian::little) raw = UWORD((raw >> 8) | (raw << 8));
    return WORD(raw);
}
