// The one instance of intuition's state record.
#include "intuition/intuition_state.h"

intuition::IntuitionState& intuition::state() {
    static IntuitionState* const s = new IntuitionState;
    return *s;
}

intuition::Connection& intuition::connectionState() { return state().connection; }
