// The program's entry: the start-up sequence in its fixed order, the report
// of each start-up failure, and the shutdown sequence.
//
// Call order fixed by tests: the start-up and shutdown steps, their order and
// what each releases are read from the journal (tests/app/lifecycle_test.cpp).
// Do not reorder, merge or skip a call to tidy it.
#include "app/lifecycle.h"

#include "app/program_entry.h"
#include "app/settings.h"
#include "clock/frame_timer.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "dos.h"
#include "host/host_link.h"
#include "tinygl.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"

LONG programMain(LONG count, char** vector) {
    quitFlag = 0;
    setDefaultSettings();

    if (openLibraries() != 0) {
        VPrintf("Cannot open libs!", nullptr);
        // Those opened before the missing one are not left open.
        closeLibraries();
        return 0;
    }

    // From a shell the words of the command line; from the icon (count 0) the
    // vector is the start-up message.
    if (count > 0)
        readCommandLine(count, vector);
    else
        readToolTypes(reinterpret_cast<WBStartup*>(vector));

    if (initDisplay() == 0) {
        showRequester("Plugin initialisation failed!", "Ok");
        shutdown();
    }
    if (openFrameTimer() == 0) {
        showRequester("Cannot initialize timer!", "Ok");
        shutdown();
    }
    if (findHost() == nullptr) {
        showRequester("Could not find message port!\nAmigaAMP probably not running.", "Abort");
        shutdown();
    }
    LONG signalsResult = allocateHostSignals();
    // The grid's rest positions are filled before the signal check.
    initGrid();
    if (signalsResult != 0) {
        showRequester("Signal allocation failure!", "Abort");
        shutdown();
    }
    if (registerWithHost() == 0) {
        showRequester("Plugin rejected by AmigaAMP!\nPerhaps there's another one running.", "Abort");
        shutdown();
    }

    // Lighting is switched on once the host has accepted, never on a failure
    // path.
    enableLighting();
    runEventLoop();
    shutdown();
}

void shutdown() {
    // The host stops writing into our memory before anything else goes.
    releaseHostLink();
    // The texture goes before its context.
    if (displaySurface.context != nullptr) glDeleteTextures(displaySurface.context, 1, &logoTextureName);
    closeDisplay();
    // With a period still running this waits for it to end.
    closeFrameTimer();
    closeLibraries();
    Exit(0);
}
