// The media controls: the player on the session bus as a media player
// (MPRIS, org.mpris.MediaPlayer2 and its .Player), so that the desktop's
// media keys, its sound menu and tools such as playerctl show what plays
// and play, pause, skip and seek it. The controls know nothing of the
// player itself: whoever starts them hands them its state and its
// commands (the launcher gives the real player's, the tests a stand-in).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What the controls show. Positions and lengths are in microseconds.
struct MediaStatus {
    enum class Playback { Stopped, Playing, Paused };
    Playback playback = Playback::Stopped;
    // The track heard: a number that changes with every track (its id on
    // the bus), its tags and its file. Without a track (0), nothing is shown.
    uint64_t track = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string path;  // the file's absolute path; empty for none
    int64_t length = -1;  // negative when unknown
    int64_t position = 0;  // into the track
    // A number that changes each time the position jumps (a seek, a track
    // played again from its start), so that the controls announce it.
    uint64_t jumps = 0;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
};

enum class MediaCommand { Play, Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition };

// The player's side. Every function is called on the controls' own thread;
// each must be safe to call there while the player runs, and must not wait
// long (the bus waits for the answer).
struct MediaPlayer {
    std::function<platform::MediaStatus()> status;
    // Seek: `micros` is the offset from the position; SetPosition: the
    // position within the track (already checked against its length).
    std::function<void(platform::MediaCommand command, int64_t micros)> command;
    // Opens a file (an absolute path) to play now; false when it cannot be
    // played. Null: the controls offer no file opening.
    std::function<bool(const std::string& path)> open;
    // The desktop asked the program to quit.
    std::function<void()> quit;
};

// Starts the controls on a thread of their own, which connects to the
// session bus and takes the name org.mpris.MediaPlayer2.zelmor (or, when
// another Zelmor holds it, ...zelmor.instance<pid>). Never waits for the
// bus: without a session bus there are no controls and nothing is said;
// with one that cannot be reached, one line on standard error says so.
// False, with the reason in *why, only when the thread cannot start.
// The launcher's task; harmless when they run already.
bool startMediaControls(platform::MediaPlayer player, std::string* why);
// Tells the controls that the status changed (a new track, playing or
// paused, a jump): they announce it on the bus. Any task; it never waits.
void mediaStatusChanged();
// Leaves the bus and ends the controls' thread; harmless when none runs.
// The launcher's task.
void stopMediaControls();

}  // namespace platform
