// The frame renderer: one complete frame into the off-screen bitmap, copied
// into the window.
#pragma once

void drawFrame();
