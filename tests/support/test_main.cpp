// The test binary's entry: the program's data directory is the build tree,
// the program's end unwinds back into the test, and the GL driver modules
// stay loaded so that the leak checker does not report them once unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dos/dos_internal.h"
#include "support/program_exit.h"

namespace {
[[noreturn]] void throwProgramExit(int code) { throw ProgramExit{code}; }
}  // namespace

int main(int argc, char** argv) {
    // The GL driver: Mesa up to 24.1 keeps it in dri/swrast_dri.so (one file
    // hard-linked under every driver's name, so one load covers them all),
    // later versions in libgallium. Names that do not exist are skipped.
    for (const char* lib :
         {"libEGL.so.1", "libGLX_mesa.so.0", "libEGL_mesa.so.0", "libGL.so.1", "libglapi.so.0", "libgallium_dri.so",
          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
          "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    SetProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR);
    SetExitHandler(throwProgramExit);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
