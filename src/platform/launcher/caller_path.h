// Paths given on the command line are the caller's: they are made absolute
// in the directory the launcher was started in, before a start as from the
// icon changes into the program's directory, so that they name the same
// files all through the run.
#pragma once
#include <string>

namespace platform {

// `path` made absolute in the current directory; "-" (standard input or
// output), an empty path and an absolute path are returned as they are.
std::string callerPath(const std::string& path);
}  // namespace platform
