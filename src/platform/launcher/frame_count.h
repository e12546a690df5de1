// Counts the frames shown in a window: ends the run after a number of frames
// (asking the program to quit the way a user would) and shows the progress
// of an offline render on a terminal.
#pragma once

namespace platform {

// limit: quit after this many frames (-1: never; sound files may end the
// render sooner, see playerFrameLimit). totalSeconds: the length of
// the audio when known (< 0 otherwise), for the progress line.
void startFrameCount(long limit, double totalSeconds, bool showProgress);
void stopFrameCount();
// Also ends the run, the same way, once the player has played its files to
// the end (real time; call after startFrameCount).
void quitWhenPlaybackEnds();
}  // namespace platform
