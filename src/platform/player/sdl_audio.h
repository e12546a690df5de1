// SDL's audio, as the player's outputs and the capture source use it.
#pragma once
#include <cstdint>
#include <string>

namespace platform::player {

// Frees SDL's state of the calling thread (its error text): for a thread of
// ours that may have called SDL, right before it ends.
void releaseSdlThreadState();

// SDL's audio subsystem, counted: every user initialises it and quits it.
bool initAudioSubsystem(std::string* why);
void quitAudioSubsystem();
// Opens an output (or capture) device for signed 16-bit stereo at
// kOutputRate with the given callback; 0 when it cannot (SDL_GetError says
// why). *obtainedSamples, when given, receives the device's buffer size.
uint32_t openStereoDevice(const char* name, bool capture, int samples, void (*callback)(void*, uint8_t*, int),
                          void* userdata, int* obtainedSamples);

}  // namespace platform::player
