// The player: a task of its own that owns the public port
// "AmigaAMP plugin port", accepts one program at a time and keeps the
// program's sample pointer on its newest samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The gain on the samples the program is shown (not on what is played or
// recorded).
struct PlayerGain {
    enum class Mode { Default, Off, Auto, Fixed };
    // Default: Auto for capture and a PCM stream in real time, else Off
    // (the level of files and the demo is the music's own).
    Mode mode = Mode::Default;
    double decibels = 0;  // Fixed
};

struct PlayerOptions {
    enum class Source { Demo, Files, Capture, Pcm };
    Source source = Source::Demo;
    std::vector<std::string> files;  // Files
    std::string captureDevice;  // Capture: empty for the default
    std::string pcmPath;  // Pcm: a path or "-"
    int rate = 44100;  // Pcm
    bool mute = false;
    // Files in real time: from the first again after the last. (The demo
    // always repeats in real time; virtual time plays everything once.)
    bool loop = false;
    PlayerGain gain;
};

// Starts the player task with its source. False, with the reason in *error,
// when the source cannot start (for files: none of them can be read).
bool startPlayer(const platform::PlayerOptions& options, std::string* error);
// Ends the player task and its audio; harmless when none runs.
void stopPlayer();
// The source's length in seconds when it is finite (files, the demo), or a
// negative value.
double playerDuration();
// In virtual time, for sound files (whose headers may not tell their length,
// or tell none at all) and PCM streams (whose length shows only at their
// end): once the end of their sound has been read, the number of frames to
// render (for files those that show any of their sound, for a PCM stream
// those whose whole 1/15 s it fills; 0 when there is none); -1 before that,
// and for every other source.
long playerFrameLimit();
// True when `path` is a sound file the player can play; false, with the
// decoder's reason in *why, otherwise. Any task may call it.
bool isPlayableSoundFile(const std::string& path, std::string* why);
// The sample rate of the source's sound (0 without a player).
int playerRate();
// True when the player hands its sound to an audio listener: every source
// (for capture and a PCM stream in real time, what arrived).
bool playerRecordsSound();
// Told, on the program's task after each frame shown, the sound since the
// last call: `frames` interleaved stereo frames at playerRate(). In virtual
// time that is the shown frame's 1/15 s (fewer, or none, at the end of the
// stream); in real time what has been heard since. `shownAt`: where in that
// sound (counted in frames from its start) the frame just shown stands, so
// that the pictures can be timed by it. Any task may set or clear it.
using PlayerAudioListener = std::function<void(const int16_t* stereo, size_t frames, int64_t shownAt)>;
void setPlayerAudioListener(PlayerAudioListener listener);
// Lists the capture devices on standard output.
void listCaptureDevices();
// True once a finite source played in real time (files without loop) has
// been heard to its end. Any task may call it; it only reads a flag.
bool playerFinished();
// True once the player has accepted a program's registration, and from then
// on (also after the player has stopped). Any task; it only reads a flag.
bool playerAcceptedProgram();
// The title of what is heard now: "Artist - Title" or the title from the
// file's tags, else the file's name without its folder and extension;
// "Demo" for the demo; empty for live sources and without a player.
// Returns true and fills *title only when the title differs from the one the
// call that last set *serial saw (start with *serial = 0); otherwise returns
// false at the cost of one atomic load, without allocating. Any task may call
// it, e.g. once a frame for the window's title.
bool playerTitle(uint64_t* serial, std::string* title);

// What plays, for the desktop's media controls. Times in microseconds.
struct PlayerStatus {
    // False for what cannot be controlled: live sound (capture, PCM), an
    // offline render (virtual time), no player; nothing else is set then.
    bool controllable = false;
    bool playing = false;  // else paused, or stopped when `stopped`
    bool stopped = false;
    uint64_t track = 0;  // changes with every track begun (0: none)
    std::string title, artist, album;  // the track's tags
    std::string shownTitle;  // as the window's title shows it (playerTitle)
    std::string path;  // the track's file, absolute; empty for none
    int64_t length = -1;  // the track's, -1 when unknown
    int64_t position = 0;  // into the track
    uint64_t jumps = 0;  // changes with each jump of the position within a track
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
};
// Any task.
platform::PlayerStatus playerStatus();

enum class PlayerCommand {
    Play,  // go on after a pause, or from the track's start after a stop
    Pause,  // the sound stops where it is; the picture's sound moves no further
    PlayPause,
    Stop,  // pause and go back to the track's start
    Next,  // the next track (the first after the last with --loop)
    Previous,  // the track before; the track's start again when more than 3 s of it were heard
    Seek,  // `micros` on from where it is (back when negative); past the end: the next track
    SetPosition,  // to `micros` into the track
};
// Does the command where the sound allows it (files and the demo in real
// time); false when it does not. Any task.
bool controlPlayer(platform::PlayerCommand command, int64_t micros = 0);
// Plays sound files now (files dropped on the window): after the track heard
// in the list of files, which goes on after them; in place of any other
// sound (the demo, capture, PCM). False, with one line in *why, when none of
// them can be played, or in virtual time. Any task; it waits while the sound
// is opened.
bool playFilesNow(const std::vector<std::string>& paths, std::string* why);
// Called (on any task, often with the player's lock held: it must only
// note the change, e.g. wake another thread) whenever the status changes in
// more than the position moving on: a track begun, a pause, a jump.
void setPlayerChangeHook(void (*hook)());
}  // namespace platform
