// The window system's connection under SDL (display_connection.cpp). Kept
// apart from the other intuition headers: its source sees the window
// system's own headers, whose names clash with the system's.
#pragma once
#include <SDL.h>

#include <atomic>

namespace platform::intuition {
// The connection's part of intuition's state record: any task, lock-free.
struct Connection {
    std::atomic<int> fd{-1};  // the descriptor Wait watches, -1: none
    std::atomic<void*> xErrorText{nullptr};  // XGetErrorText of the loaded libX11
};
// That part of the one record (display_connection.cpp cannot see the rest,
// whose names clash with the window system's).
Connection& connectionState();

// Makes X errors log one line instead of ending the process. Call after
// video has started (does nothing on other drivers); the program's task.
void guardXErrors();
// Learns the display connection's descriptor from a window (once per start
// of video); the window's task.
void learnDisplayConnection(SDL_Window* window);
// The descriptor of the display connection that Wait watches; -1 when
// there is none (a virtual screen, or a window system without one). Any
// task; it only reads a number.
int displayConnection();
// Forgets the descriptor when video shuts down.
void forgetDisplayConnection();
}  // namespace platform::intuition
