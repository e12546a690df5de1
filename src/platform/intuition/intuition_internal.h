// What the launcher and the other platform rooms need from intuition.
#pragma once
#include <functional>
#include <string>

#include "intuition.h"

struct WindowView;  // intuition/window_view.h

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
// Files dropped on a window of the program (from a file manager): each
// path is handed to the listener on the windows' task, as the event pump
// delivers it; the listener must not wait long. Null: dropped files are let
// go. Any task may set it.
using FileDropListener = std::function<void(const std::string& path)>;
void setFileDropListener(platform::FileDropListener listener);

// For tests: makes the public screen (and its display mode) report `depth`
// bits, e.g. 8, 15 or 33; 0 brings back the real depth.
void setPublicScreenDepthForTests(int depth);
}  // namespace platform

namespace platform::intuition {

// Starts SDL's video (video.cpp); false when it cannot.
bool startVideo();
// True on a driver without a real display (offscreen, dummy).
bool videoVirtual();
// Whether `window` is one of the open windows, and its journal name (winN).
bool isOpenWindow(const Window* window);
std::string windowId(const Window* window);
// Where a copy into the open `window` is shown: the view of its own SDL
// window, or, for a window on a custom screen (*onCustomScreen true), the
// view of the screen's picture, in which the window stands at its LeftEdge
// and TopEdge. On the program's task.
WindowView& shownView(Window* window, bool* onCustomScreen);
// A screen's journal name (scrN).
std::string screenId(const Screen* screen);

}  // namespace platform::intuition
