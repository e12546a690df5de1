// The one instance of dos's state record.
#include "dos/dos_state.h"

platform::dos::DosState& platform::dos::state() {
    static DosState* const s = new DosState;
    return *s;
}
