// The picture decoder for the platform's own use (the windows' icon): the
// same decoding, limits and refusals as the picture class, without its
// journal lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The picture at `path` ("PROGDIR:" allowed) as 8-bit R, G, B, A bytes a
// pixel, rows top first. False, leaving the outputs alone, for a file that
// the picture class would not open. Any task may call it.
bool readPictureRgba(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height);

}  // namespace platform
