// What the launcher needs from intuition.
#pragma once
#include <string>

namespace platform {

// Chooses the virtual (headless) public screen even where a display exists.
void setHeadless(bool headless);
bool isHeadless();
// The display that windows open on and full screen starts on (--display);
// -1 or 0: the first.
void setChosenDisplay(int index);
// Shows `playing` (empty: nothing named) in the title of every window of
// the program, now and in those opened later; on the windows' task.
void setPlayingTitle(const std::string& playing);
// Asks the program to quit the way a user would: the close request of its
// window when the window takes it, else Ctrl-C on the program's task.
void requestQuit();
// Shuts the window system down (after the program has closed its windows).
void shutdownIntuition();

// For tests: makes the public screen (and its display mode) report `depth`
// bits, e.g. 8, 15 or 33; 0 brings back the real depth.
void setPublicScreenDepthForTests(int depth);
}  // namespace platform
