// The player's status and commands as the media controls show and give
// them, and files dropped on the window (sound files or playlists, as bare
// words are) handed to the player to play now.
#include "launcher/desktop_controls.h"

#include <cstdio>
#include <string>
#include <vector>

#include "intuition/intuition_internal.h"
#include "launcher/bare_words.h"
#include "mpris/media_controls.h"
#include "player/player.h"

namespace {

platform::MediaStatus mediaStatus() {
    const platform::PlayerStatus p = platform::playerStatus();
    platform::MediaStatus m;
    if (!p.controllable) return m;  // live sound: nothing to control
    m.playback = p.stopped   ? platform::MediaStatus::Playback::Stopped
                 : p.playing ? platform::MediaStatus::Playback::Playing
                             : platform::MediaStatus::Playback::Paused;
    m.track = p.track;
    m.title = p.title;
    m.artist = p.artist;
    m.album = p.album;
    m.path = p.path;
    m.length = p.length;
    m.position = p.position;
    m.jumps = p.jumps;
    m.canPlay = m.canPause = true;
    m.canSeek = p.canSeek;
    m.canGoNext = p.canGoNext;
    m.canGoPrevious = p.canGoPrevious;
    return m;
}

platform::PlayerCommand playerCommand(platform::MediaCommand command) {
    switch (command) {
        case platform::MediaCommand::Play: return platform::PlayerCommand::Play;
        case platform::MediaCommand::Pause: return platform::PlayerCommand::Pause;
        case platform::MediaCommand::PlayPause: return platform::PlayerCommand::PlayPause;
        case platform::MediaCommand::Stop: return platform::PlayerCommand::Stop;
        case platform::MediaCommand::Next: return platform::PlayerCommand::Next;
        case platform::MediaCommand::Previous: return platform::PlayerCommand::Previous;
        case platform::MediaCommand::Seek: return platform::PlayerCommand::Seek;
        case platform::MediaCommand::SetPosition: break;
    }
    return platform::PlayerCommand::SetPosition;
}

// A file dropped or opened: a sound file, or a playlist's entries, played
// now; what cannot be played is said in one line.
bool playNow(const std::string& path) {
    std::vector<std::string> files;
    std::string why;
    if (platform::takeBareWord(path, &files, &why) && platform::playFilesNow(files, &why)) return true;
    std::fprintf(stderr, "%s%s\n", why.compare(0, 8, "zelmor: ") == 0 ? "" : "zelmor: ", why.c_str());
    return false;
}

}  // namespace

void platform::startDesktopControls() {
    platform::MediaPlayer player;
    player.status = mediaStatus;
    player.command = [](platform::MediaCommand command, int64_t micros) {
        platform::controlPlayer(playerCommand(command), micros);
    };
    player.open = playNow;
    player.quit = platform::requestQuit;
    platform::setPlayerChangeHook(platform::mediaStatusChanged);
    std::string why;
    if (!platform::startMediaControls(std::move(player), &why))
        std::fprintf(stderr, "zelmor: no media controls: %s\n", why.c_str());
    platform::setFileDropListener(playNow);
}

void platform::stopDesktopControls() {
    platform::setFileDropListener(nullptr);
    platform::stopMediaControls();
    platform::setPlayerChangeHook(nullptr);
}
