// The records that intuition's sources share: what a screen and a window
// hold besides their public fields, and intuition's mutable state in one
// record (IntuitionState): the list of open windows and the lock that
// guards what other tasks may touch (the window list, the messages in
// flight, the tick state), the screens, video, the windows' identity and the
// display choice.
#pragma once
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "exec/exec_internal.h"
#include "intuition.h"
#include "intuition/display_connection.h"
#include "intuition/intuition_internal.h"
#include "intuition/window_view.h"

struct ScreenImpl {
    int serial = 0;  // 0 for the public screen
    bool isPublic = false;
    int locks = 0;  // public screen: LockPubScreen calls not yet unlocked
    SDL_Window* sdl = nullptr;  // custom screen: its full-screen window
    WindowView view;  // custom screen: its picture, shown in `sdl`
    int windows = 0;  // windows open on it
};

struct WindowImpl {
    int serial = 0;
    SDL_Window* sdl = nullptr;  // its own, or its custom screen's
    bool ownsSdl = false;
    WindowView view;  // its own SDL window: what it shows there
    SDL_Point origin{0, 0};  // its own SDL window: the corner of the display it is placed on
    Task* task = nullptr;  // the task that opened it; its pump delivers
    RastPort rastPort{};
    bool reportMouse = false;
    bool rmbTrap = false;
    // Guarded by platform::intuition::state().lock:
    bool active = false;
    bool ticking = false;  // it asked for interval ticks
    std::chrono::steady_clock::time_point nextTick;  // when the next tick is due
    IntuiMessage* pendingTick = nullptr;  // a tick not yet replied
};

namespace platform::intuition {
// A message with what the window system keeps about it (input_events.cpp).
struct Posted;

// The screens (screens.cpp).
struct Screens {
    Screen publicScreen{};
    ScreenImpl publicImpl{};
    bool publicReady = false;
    std::vector<Screen*> custom;
    int serials = 0;
};

// The window system (video.cpp).
struct Video {
    std::atomic<bool> headless{false};  // any task, before start-up
    bool started = false;
    bool failed = false;  // tried and could not start at all
    bool isVirtual = false;
};

// The windows' icon and title (window_identity.cpp).
struct Identity {
    bool iconRead = false;
    std::vector<uint8_t> iconPixels;  // R, G, B, A bytes a pixel
    SDL_Surface* icon = nullptr;
    std::string title = "Zelmor";
};

// Where the last window was placed, for the next one (displays.cpp).
struct NotedPlace {
    bool any = false;
    SDL_Rect rect{};
    int display = 0;
    bool reported = false;
};

// intuition's state: made on first use and never destroyed (other tasks may
// still reply messages while the process ends).
struct IntuitionState {
    // Guards `windows`, `inFlight`, `dropListener` and the window fields
    // marked above; any task.
    std::mutex lock;
    std::vector<Window*> windows;  // the open windows, oldest first
    std::vector<Posted*> inFlight;  // messages sent and not yet freed
    platform::FileDropListener dropListener;  // told of each file dropped on a window

    // The program's task only (the window system runs there; every screen,
    // window and video call is made on it), so these take no lock.
    Screens screens;
    int windowSerials = 0;  // the windows' journal serials, counted by OpenWindowTagList
    Video video;
    Identity identity;
    NotedPlace noted;

    // Any task, lock-free.
    std::atomic<int> chosenDisplay{-1};  // the display asked for, -1: none
    Connection connection;  // the window system's connection
};

// The one record; any task may call it (see each part for who may touch it).
IntuitionState& state();

// The public screen (screens.cpp); null when video cannot start.
Screen* publicScreen();
bool isOpenScreen(const Screen* screen);
// Shows a custom screen's picture again (after its window was exposed).
void presentScreen(Screen* screen);
void closeAllScreens();
void releasePublicScreen();

// Windows (windows.cpp); see also intuition_internal.h.
Window* windowForSdl(Uint32 sdlWindowId);
void closeAllWindows();

// Messages (input_events.cpp). With lock() held: queues a message of
// `cls` at the window's port when its IDCMP set holds that class. Returns
// the message, or null when none was sent.
IntuiMessage* postLocked(Window* window, ULONG cls, UWORD code, UWORD qualifier);
// Frees the messages that have been replied (on the window's task).
void reclaimReplied();
// Takes the queued messages off a closing window's port and frees them.
void dropQueued(Window* window);
void freeAllMessages();
// The tick timer of a window that asked for ticks.
void startTicks(Window* window);
void stopTicks(Window* window);
// The event pump for a task that has windows; null removes it.
void installPump(Task* task, bool install);
// Handles one SDL event.
void handleEvent(const SDL_Event& event);
}  // namespace platform::intuition
