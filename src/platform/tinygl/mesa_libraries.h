// The Mesa renderer's system libraries, EGL and desktop OpenGL, loaded on
// first use instead of at the start of the process: a process that draws
// only with the soft renderer never maps them, nor the drivers and the
// compiler they bring in.
//
// The GL and EGL entries the platform calls are defined in
// mesa_libraries.cpp under their own names; each resolves its library
// entry on its first call, loading the libraries then. Callers load them
// first (loadMesaLibraries) and take a false answer as "no EGL here".
#pragma once
#include <string>

namespace platform::tinygl {

// Loads libEGL and libOpenGL (libGL where there is no libOpenGL) once;
// false, with the reason in `why`, when they cannot be had. Any thread.
bool loadMesaLibraries(std::string* why = nullptr);
// Whether they have been loaded in this process. Any thread.
bool mesaLibrariesLoaded();
// From now on, once the libraries load, the drivers EGL loads stay mapped
// until the process ends (the test binary: the leak checker reads their
// symbols at exit). Call before the libraries load.
void keepMesaDriversLoaded();

}  // namespace platform::tinygl
