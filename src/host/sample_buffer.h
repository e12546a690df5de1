// The program's side of the samples the host shares: the sample pointer (a
// 32-bit address the host stores) and the big-endian signed 16-bit values
// behind it, read with relaxed atomic loads, without lock or copy.
#pragma once
#include "exec_types.h"

// The values of one SampleBuffer: left and right interleaved.
struct SampleBuffer;

constexpr ULONG SAMPLE_VALUES = 1024;  // 512 stereo pairs

// The sample pointer in our memory; its address goes to the host.
extern APTR32 samplePointer;
// The host's current buffer, taken afresh from the sample pointer; null
// while the host has stored none. The program's task, as is sampleValue.
const SampleBuffer* currentSampleBuffer();
// Value `index` of the buffer; 0 (silence) for a null buffer and for an
// index at or beyond SAMPLE_VALUES.
WORD sampleValue(const SampleBuffer* buffer, ULONG index);
