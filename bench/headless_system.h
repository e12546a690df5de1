// The system a benchmark runs the program on: the platform started headless,
// the break handler, and the player on its built-in demo; at exit the player
// stops and the window system shuts down. Header-only, since every .cpp in
// this folder is a benchmark of its own.
#pragma once
#include <cstdio>
#include <string>

#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "intuition/intuition_internal.h"
#include "player/player.h"
#include "support/backends.h"

// False (with the reason printed) when the player cannot start.
// `beforePlayer`, when given, runs once the platform is up and before any of
// its threads (the player's) has started.
inline bool startHeadlessSystem(bool mute, void (*beforePlayer)() = nullptr) {
    platform::startPlatform();
    if (beforePlayer) beforePlayer();
    platform::setProgramDirectories(ZELMOR_BUILD_DIR, ZELMOR_BUILD_DIR);
    platform::setHeadless(true);
    platform::installBreakHandler(platform::mainTask());
    platform::PlayerOptions options;
    options.mute = mute;
    std::string error;
    if (!platform::startPlayer(options, &error)) {
        std::fprintf(stderr, "no player: %s\n", error.c_str());
        return false;
    }
    platform::addExitHook([] {
        platform::stopPlayer();
        platform::shutdownIntuition();
    });
    return true;
}
