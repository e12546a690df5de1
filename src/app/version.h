// The program's version string.
#pragma once

// The program's version string ("$VER: ..."), static. Any task.
const char* programVersionString();
