// The frame renderer: one complete frame into the off-screen bitmap, copied
// into the window.
#pragma once

// Draws one whole frame and copies it into the window; returns nothing.
// The program's task.
void drawFrame();
