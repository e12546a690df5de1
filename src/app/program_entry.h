// The program's entry, called by the system once it has started. From a
// shell: count >= 1 and the words of the command line. From the icon:
// count 0 and `vector` is really the WBStartup message.
#pragma once
#include "exec_types.h"

// The program: start-up, the event loop, shutdown. Returns the exit code
// (0) unless shutdown ends the process first. Called once, on the main task.
LONG programMain(LONG count, char** vector);
