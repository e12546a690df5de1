// The one instance of the GL library's state record.
#include "tinygl/tinygl_state.h"

platform::tinygl::TinyGLState& platform::tinygl::state() {
    static TinyGLState* const s = new TinyGLState;
    return *s;
}
