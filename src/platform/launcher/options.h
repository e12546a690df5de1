// The launcher's own options (long options); every other word is the
// program's and reaches it unchanged.
#pragma once
#include <string>
#include <vector>

#include "player/player.h"

namespace platform {

struct LaunchOptions {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    bool fromIcon = false;
    std::vector<std::string> iconNames;
    bool headless = false;
    int display = -1;  // --display N; -1: the first display
    bool fast = false;
    long frames = -1;  // -1: no limit
    std::string record;
    int crf = -1;  // --crf: -1 for the default
    std::string renderer;  // --renderer: empty for the default choice
    bool player = true;  // false: --no-player
    platform::PlayerOptions playerOptions;
};

// Parses the command line. False, with a one-line message naming the option
// in *error, for a launcher option with a missing or wrong value.
bool parseLaunchOptions(int argc, char** argv, platform::LaunchOptions* options, std::string* error);
// The text of --help.
std::string helpText();
}  // namespace platform
