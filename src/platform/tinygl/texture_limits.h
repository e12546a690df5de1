// The largest texture the GL library takes. Pictures meant to become
// textures (the logo) are refused by the picture decoder beyond it, before
// any of their pixels is allocated, so a small file whose header claims a
// huge picture costs no memory.
#pragma once

namespace platform {

// The side of the largest texture, in pixels: what every desktop GL since
// OpenGL 2 and llvmpipe take; a 32-bit picture of this size is 64 MiB.
constexpr int kMaxTextureSide = 4096;

}  // namespace platform
