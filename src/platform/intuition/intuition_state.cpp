// The one instance of intuition's state record.
#include "intuition/intuition_state.h"

platform::intuition::IntuitionState& platform::intuition::state() {
    static IntuitionState* const s = new IntuitionState;
    return *s;
}

platform::intuition::Connection& platform::intuition::connectionState() { return state().connection; }
