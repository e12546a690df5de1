// Publishing into the sample buffer the program reads, and the program's
// addresses the player checks before it writes to them.
#pragma once
#include <cstdint>

#include "exec.h"
#include "player/player_state.h"

namespace platform::player {

// Writes the audio of now (see Pacing::snapshot), scaled by the gain (which
// scales only what the program is shown, never what is played or recorded;
// automatic by default for live sound, so that the picture's level does not
// follow the system's volume), and the sample pointer,
// and raises the program's signal when `signal`. A program whose task or
// sample pointer no longer resolves has gone: it is forgotten. Called with
// the state locked.
void publishLocked(PlayerState& s, bool signal);
// Called by a source that paces the publishing (on its audio thread, once
// per buffer). It never waits for the player task: when that holds the
// state, this buffer's publish is left to the next one.
void publishFromSource();

// The native address of `size` bytes at `address`, all mapped in one
// object; null otherwise.
UBYTE* resolveSpan(APTR32 address, uint32_t size);
// The native address of an aligned 32-bit word at `address`; null otherwise.
uint32_t* resolveWord(APTR32 address);

}  // namespace platform::player
