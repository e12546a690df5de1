// The player's side of the desktop's media controls: its status, the
// commands, files played now (dropped on the window), and the hook told of
// every change. Each takes the state's lock; a command runs on the task that
// gives it, as the source's own methods (playback_source.cpp) do it.
#include <memory>
#include <mutex>

#include "player/now_playing.h"
#include "player/pacing.h"
#include "player/playback_source.h"
#include "player/player_state.h"
#include "player/source.h"

using namespace platform::player;

namespace platform::player {

void notifyPlayerChanged() {
    if (void (*hook)() = state().changeHook.load(std::memory_order_acquire)) hook();
}

}  // namespace platform::player

platform::PlayerStatus platform::playerStatus() {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    platform::PlayerStatus status;
    if (!s.source || !s.source->status(&status)) status = platform::PlayerStatus{};
    return status;
}

bool platform::controlPlayer(platform::PlayerCommand command, int64_t micros) {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.source && s.source->control(command, micros);
}

bool platform::playFilesNow(const std::vector<std::string>& paths, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    PlayerState& s = state();
    bool mute;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.source) {
            *why = "no player";
            return false;
        }
        if (s.pacing->virtualTime()) {
            *why = "an offline render plays only what it was given";
            return false;
        }
        if (s.source->playsFiles()) return s.source->playFilesNow(paths, why);
        mute = s.mute;
        generation = s.generation;
    }
    // Any other sound gives way to the files: they are opened (and their
    // output) outside the lock, then put in its place.
    double seconds = -1;
    std::unique_ptr<FrameStream> stream = openFiles(paths, &seconds, why);
    if (!stream) return false;
    std::unique_ptr<Source> source = std::make_unique<PlaybackSource>(std::move(stream), seconds, mute, false);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.source || s.generation != generation) {
            *why = "the player has stopped";
            return false;
        }
        // The recording's sound goes on where it was, from the new sound's
        // first frame.
        const int64_t shownAt = s.soundOrigin >= 0 ? s.source->heardPosition() - s.soundOrigin : -1;
        std::swap(source, s.source);
        s.paced = false;
        // Files keep the music's own level unless the options asked for a gain.
        const bool asked = s.gainAsked.mode != platform::PlayerGain::Mode::Default;
        s.gain.set(asked ? s.gainAsked.mode : platform::PlayerGain::Mode::Off, s.gainAsked.decibels);
        s.gainSeconds = -1;
        s.pacing->start(s, platform::PlayerOptions::Source::Files);
        if (s.program.active) s.source->programRegistered();
        if (shownAt >= 0) {
            s.soundOrigin = -shownAt;
            s.soundDelivered = 0;
        }
        s.sourceSeconds.store(seconds);
        s.sourceFinished.store(false, std::memory_order_relaxed);
    }
    source.reset();  // the sound given way to closes its audio outside the lock
    // Its end cleared what is playing: the files' title is told again.
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        platform::PlayerStatus status;
        if (s.source && s.source->status(&status)) setNowPlaying(status.shownTitle);
    }
    notifyPlayerChanged();
    return true;
}

void platform::setPlayerChangeHook(void (*hook)()) { state().changeHook.store(hook, std::memory_order_release); }
