// Counts the frames shown in a window: ends the run after a number of frames
// (asking the program to quit the way a user would) and shows the progress
// of an offline render on a terminal.
#pragma once

namespace platform {

// limit: quit after this many frames (-1: never; sound files and PCM
// streams may end the render sooner, see playerFrameLimit). showProgress: a
// line on standard error, redrawn as frames are shown, with the share of
// `limit` done and the time left when the end is known.
void startFrameCount(long limit, bool showProgress);
void stopFrameCount();
// Also ends the run, the same way, once the player has played its files to
// the end (real time; call after startFrameCount).
void quitWhenPlaybackEnds();
// True once the count has ended the run because its limit, or the end of
// the sound, was reached before any break signal came. The program's task.
bool frameCountReachedEnd();
}  // namespace platform
