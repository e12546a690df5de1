// The settings a start as from the icon reads: the tool types of the
// program's own icon (zelmor.info, installed with it), then of the user's
// settings file ($XDG_CONFIG_HOME/zelmor/zelmor.info), then of each icon
// named after --icon. The program passes over what it does not use in
// silence; the launcher names each bad line first, so that a typing error
// does not go unseen.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// The folder of the user's settings file: $XDG_CONFIG_HOME/zelmor, or
// ~/.config/zelmor when XDG_CONFIG_HOME is unset, empty or not an absolute
// path. Empty when there is no home folder either.
std::string userSettingsDirectory();

// Writes one line to `out` for each bad line of the icon file at `path`
// (NAME.info) and returns how many there were: a tool type the program does
// not know, or one of its numbers (X, Y, WIDTH, HEIGHT, RED, GREEN, BLUE)
// without a whole number after its "=". A file that is not there has none.
int reportBadToolTypes(const std::string& path, std::FILE* out = stderr);

}  // namespace platform
