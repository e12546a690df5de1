// What only the GL library's tests and benchmarks reach: the calls of
// every frame a soft context draws, recorded as command lists, and such
// recorded frames drawn again by either renderer.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tinygl/gl_commands.h"
#include "tinygl/renderers.h"

namespace platform::tinygl {

// The next soft context made appends the calls of each frame it finishes
// to `frames` (the first list also holds every call since the context was
// made), for as long as it lives; null: the next one records nothing.
// Running the lists in order on a fresh context of the same size draws the
// same frames. The program's task.
void recordNextContext(std::vector<CommandList>* frames);

// Whether the soft renderer draws a strip's pairs of triangles as one
// quadrilateral where it may (the default) or always one by one; both give
// the same bytes. Any thread.
void setSoftQuads(bool on);

// A context of either renderer that draws recorded frames into a frame of
// its own (recorded_frames.cpp). One thread.
class FrameReplay {
public:
    // Null where the renderer cannot draw here.
    static std::unique_ptr<FrameReplay> start(Renderer renderer, int width, int height);
    virtual ~FrameReplay() = default;
    // Runs one recorded list and brings its frame home (Mesa's is read back).
    virtual void draw(const CommandList& list) = 0;
    // The frame after the last draw: width x height 0xAARRGGBB words, top
    // row first.
    virtual const uint32_t* pixels() const = 0;
};

}  // namespace platform::tinygl
