// The one instance of graphics' state record.
#include "graphics/graphics_state.h"

platform::graphics::GraphicsState& platform::graphics::state() {
    static GraphicsState* const s = new GraphicsState;
    return *s;
}
