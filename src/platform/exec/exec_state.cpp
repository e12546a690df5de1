// The one instance of exec's state record.
#include "exec/exec_state.h"

platform::exec::ExecState& platform::exec::state() {
    static ExecState* const s = new ExecState;
    return *s;
}
