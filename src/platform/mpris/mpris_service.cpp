// The media controls on the session bus, through sd-bus: the objects
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, on a thread of their own that sleeps in poll() on
// the bus's descriptor and an eventfd. The player is never polled: its
// status is read when the bus asks for a property and when the player says
// it changed (mediaStatusChanged), and then the changes are announced
// (PropertiesChanged; Seeked for a jump of the position).
//
// The commands go to the player only where its status allows them (Play
// when it can play, Seek when it can seek, ...); otherwise they do nothing,
// as MPRIS asks. SetPosition is taken only for the track heard and a
// position within its length.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mpris/mpris_state.h"
#include "mpris/mpris_testing.h"
#include "support/threads.h"

using platform::MediaCommand;
using platform::MediaStatus;
using platform::mpris::MprisState;
using platform::mpris::state;

namespace {

constexpr const char* kObject = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.zelmor";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// What the desktop entry says the program opens.
const char* const kMimeTypes[] = {"audio/x-wav",  "audio/wav",          "audio/flac",       "audio/x-flac",
                                  "audio/ogg",    "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/mpeg",
                                  "audio/x-aiff", "audio/x-mpegurl",    "audio/mpegurl",    "audio/x-scpls"};

MediaStatus currentStatus() {
    const MprisState& s = state();
    return s.player.status ? s.player.status() : MediaStatus{};
}

std::string trackObject(uint64_t track) { return track ? "/org/zelmor/track/" + std::to_string(track) : kNoTrack; }

const char* playbackName(MediaStatus::Playback playback) {
    switch (playback) {
        case MediaStatus::Playback::Playing: return "Playing";
        case MediaStatus::Playback::Paused: return "Paused";
        case MediaStatus::Playback::Stopped: break;
    }
    return "Stopped";
}

// A file's path as a file:// URL: every byte but the unreserved ones and
// '/' percent-encoded.
std::string fileUrl(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a file:// URL (an empty or "localhost" host); empty for any
// other URL, a malformed escape or a NUL.
std::string urlPath(const std::string& url) {
    std::string rest;
    if (url.compare(0, 7, "file://") != 0) return std::string();
    rest = url.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return std::string();
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return std::string();
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

// One entry of the Metadata dictionary: a key and a variant of `type`.
template <class... Values>
int appendEntry(sd_bus_message* m, const char* key, const char* type, Values... values) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0) r = sd_bus_message_append(m, type, values...);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int appendMetadata(sd_bus_message* m, const MediaStatus& status) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    const std::string track = trackObject(status.track);
    if (r >= 0) r = appendEntry(m, "mpris:trackid", "o", track.c_str());
    if (status.track) {
        if (r >= 0 && !status.title.empty()) r = appendEntry(m, "xesam:title", "s", status.title.c_str());
        if (r >= 0 && !status.artist.empty()) r = appendEntry(m, "xesam:artist", "as", 1, status.artist.c_str());
        if (r >= 0 && !status.album.empty()) r = appendEntry(m, "xesam:album", "s", status.album.c_str());
        if (r >= 0 && status.length >= 0) r = appendEntry(m, "mpris:length", "x", int64_t(status.length));
        if (r >= 0 && !status.path.empty()) r = appendEntry(m, "xesam:url", "s", fileUrl(status.path).c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

bool sameMetadata(const MediaStatus& a, const MediaStatus& b) {
    return a.track == b.track && a.title == b.title && a.artist == b.artist && a.album == b.album && a.path == b.path &&
           a.length == b.length;
}

// Tells the bus what changed since it last heard.
void announceChanges(sd_bus* bus) {
    const MediaStatus now = currentStatus();
    MediaStatus& was = state().shown;
    std::vector<const char*> names;
    if (now.playback != was.playback) names.push_back("PlaybackStatus");
    if (!sameMetadata(now, was)) names.push_back("Metadata");
    if (now.canPlay != was.canPlay) names.push_back("CanPlay");
    if (now.canPause != was.canPause) names.push_back("CanPause");
    if (now.canSeek != was.canSeek) names.push_back("CanSeek");
    if (now.canGoNext != was.canGoNext) names.push_back("CanGoNext");
    if (now.canGoPrevious != was.canGoPrevious) names.push_back("CanGoPrevious");
    if (!names.empty()) {
        names.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus, kObject, kPlayerInterface, const_cast<char**>(names.data()));
    }
    if (now.jumps != was.jumps)
        sd_bus_emit_signal(bus, kObject, kPlayerInterface, "Seeked", "x", int64_t(now.position));
    was = now;
}

// The properties of both interfaces, by name.
int getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string name = property;
    auto flag = [reply](bool value) { return sd_bus_message_append(reply, "b", int(value)); };
    if (name == "Identity") return sd_bus_message_append(reply, "s", "Zelmor");
    if (name == "DesktopEntry") return sd_bus_message_append(reply, "s", "zelmor");
    if (name == "CanQuit" || name == "CanControl") return flag(true);
    if (name == "CanRaise" || name == "HasTrackList") return flag(false);
    if (name == "SupportedUriSchemes")
        return state().player.open ? sd_bus_message_append(reply, "as", 1, "file")
                                   : sd_bus_message_append(reply, "as", 0);
    if (name == "SupportedMimeTypes") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        if (state().player.open)
            for (const char* type : kMimeTypes)
                if (r >= 0) r = sd_bus_message_append(reply, "s", type);
        return r >= 0 ? sd_bus_message_close_container(reply) : r;
    }
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
        return sd_bus_message_append(reply, "d", 1.0);
    const MediaStatus status = currentStatus();
    if (name == "PlaybackStatus") return sd_bus_message_append(reply, "s", playbackName(status.playback));
    if (name == "Metadata") return appendMetadata(reply, status);
    if (name == "Position") return sd_bus_message_append(reply, "x", int64_t(status.position));
    if (name == "CanPlay") return flag(status.canPlay);
    if (name == "CanPause") return flag(status.canPause);
    if (name == "CanSeek") return flag(status.canSeek);
    if (name == "CanGoNext") return flag(status.canGoNext);
    if (name == "CanGoPrevious") return flag(status.canGoPrevious);
    return -ENOENT;
}

// Runs a command when the status allows it, then announces what it changed
// and answers the call.
int runCommand(sd_bus_message* call, MediaCommand command, int64_t micros) {
    const MediaStatus status = currentStatus();
    bool allowed = false;
    switch (command) {
        case MediaCommand::Play: allowed = status.canPlay; break;
        case MediaCommand::Pause: allowed = status.canPause; break;
        case MediaCommand::PlayPause:
            allowed = status.playback == MediaStatus::Playback::Playing ? status.canPause : status.canPlay;
            break;
        case MediaCommand::Stop: allowed = status.playback != MediaStatus::Playback::Stopped; break;
        case MediaCommand::Next: allowed = status.canGoNext; break;
        case MediaCommand::Previous: allowed = status.canGoPrevious; break;
        case MediaCommand::Seek: allowed = status.canSeek; break;
        case MediaCommand::SetPosition:
            allowed = status.canSeek && micros >= 0 && (status.length < 0 || micros <= status.length);
            break;
    }
    if (allowed && state().player.command) state().player.command(command, micros);
    announceChanges(sd_bus_message_get_bus(call));
    return sd_bus_reply_method_return(call, "");
}

template <MediaCommand kCommand>
int onCommand(sd_bus_message* call, void*, sd_bus_error*) {
    return runCommand(call, kCommand, 0);
}

int onSeek(sd_bus_message* call, void*, sd_bus_error*) {
    int64_t offset = 0;
    const int r = sd_bus_message_read(call, "x", &offset);
    return r < 0 ? r : runCommand(call, MediaCommand::Seek, offset);
}

int onSetPosition(sd_bus_message* call, void*, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    const int r = sd_bus_message_read(call, "ox", &track, &position);
    if (r < 0) return r;
    // A position for a track that is no longer heard is passed over.
    if (trackObject(currentStatus().track) != track) return sd_bus_reply_method_return(call, "");
    return runCommand(call, MediaCommand::SetPosition, position);
}

int onOpenUri(sd_bus_message* call, void*, sd_bus_error* error) {
    const char* uri = nullptr;
    const int r = sd_bus_message_read(call, "s", &uri);
    if (r < 0) return r;
    const std::string path = urlPath(uri);
    if (!state().player.open || path.empty())
        return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED, "only file:// URLs are opened");
    if (!state().player.open(path))
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "%s cannot be played", path.c_str());
    announceChanges(sd_bus_message_get_bus(call));
    return sd_bus_reply_method_return(call, "");
}

int onRaise(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

int onQuit(sd_bus_message* call, void*, sd_bus_error*) {
    if (state().player.quit) state().player.quit();
    return sd_bus_reply_method_return(call, "");
}

constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", onRaise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", onQuit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getProperty, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", getProperty, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", getProperty, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", getProperty, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", getProperty, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getProperty, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getProperty, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", onCommand<MediaCommand::Next>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", onCommand<MediaCommand::Previous>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", onCommand<MediaCommand::Pause>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", onCommand<MediaCommand::PlayPause>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", onCommand<MediaCommand::Stop>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", onCommand<MediaCommand::Play>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", onSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", onSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", onOpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", getProperty, 0, kConst),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("Volume", "d", getProperty, 0, kConst),
    SD_BUS_PROPERTY("Position", "x", getProperty, 0, 0),  // read when asked: never announced
    SD_BUS_PROPERTY("MinimumRate", "d", getProperty, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", getProperty, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanPlay", "b", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", getProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanControl", "b", getProperty, 0, kConst),
    SD_BUS_VTABLE_END,
};

void setStage(MprisState::Stage stage, const std::string& busName = std::string()) {
    MprisState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stage = stage;
    s.busName = busName;
    s.changed.notify_all();
}

// True when the user's session has a bus to look for: its address, or the
// socket where the session's manager keeps it.
bool sessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// Asks the bus for a name without waiting for its answer (onNameReply), so
// that an end asked for meanwhile is not held up by a bus that does not
// answer. Flag 4: not queued behind another owner.
int askForName(sd_bus* bus, const std::string& name);

// The answer to a request for a bus name: on the bus, or (when another
// Zelmor holds the plain name) ask for one of this process's own.
int onNameReply(sd_bus_message* reply, void*, sd_bus_error*) {
    MprisState& s = state();
    constexpr uint32_t kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;
    uint32_t result = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &result) < 0) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        std::fprintf(stderr, "zelmor: no media controls: the session bus gave no name (%s)\n",
                     error && error->message ? error->message : "no answer");
        setStage(MprisState::Stage::NoBus);
    } else if (result == kPrimaryOwner || result == kAlreadyOwner) {
        setStage(MprisState::Stage::OnTheBus, s.askedName);
    } else if (result == kExists && s.askedName == kBusName &&
               askForName(sd_bus_message_get_bus(reply),
                          std::string(kBusName) + ".instance" + std::to_string(getpid())) >= 0) {
        // Asked again, for a name of this process's own.
    } else {
        std::fprintf(stderr, "zelmor: no media controls: the session bus gave no name\n");
        setStage(MprisState::Stage::NoBus);
    }
    return 0;
}

int askForName(sd_bus* bus, const std::string& name) {
    state().askedName = name;
    return sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "RequestName", onNameReply, nullptr, "su", name.c_str(),
                                    uint32_t(4));
}

bool onTheBus() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().stage == MprisState::Stage::OnTheBus;
}

bool gaveUp() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().stage == MprisState::Stage::NoBus;
}

// How long poll() may sleep before sd-bus has work of its own (a call's
// time-out): -1 for as long as it takes.
int pollTimeout(sd_bus* bus) {
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) <= 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
    return until <= nowUs ? 0 : int(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
}

// The controls' thread: connects, offers the objects, asks for the name,
// then answers the bus and announces the player's changes until told to end.
void busMain() {
    MprisState& s = state();
    if (!sessionBusConfigured()) {
        setStage(MprisState::Stage::NoBus);
        return;
    }
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user_with_description(&bus, "zelmor media controls");
    if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, kObject, kRootInterface, kRootTable, nullptr);
    if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, kObject, kPlayerInterface, kPlayerTable, nullptr);
    if (r >= 0) r = askForName(bus, kBusName);
    if (r < 0) {
        std::fprintf(stderr, "zelmor: no media controls: cannot reach the session bus (%s)\n", std::strerror(-r));
        sd_bus_flush_close_unref(bus);
        setStage(MprisState::Stage::NoBus);
        return;
    }
    s.shown = currentStatus();
    const int wake = s.wakeFd.load();
    while (!s.stopping.load() && !gaveUp()) {
        do { r = sd_bus_process(bus, nullptr); } while (r > 0);
        if (r < 0) {
            std::fprintf(stderr, "zelmor: the session bus went away: no media controls from now on\n");
            break;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, pollTimeout(bus)) < 0 && errno != EINTR) break;
        if (!(fds[1].revents & POLLIN)) continue;
        uint64_t count = 0;
        if (read(wake, &count, sizeof count) == sizeof count && !s.stopping.load() && onTheBus()) announceChanges(bus);
    }
    sd_bus_flush_close_unref(bus);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stage != MprisState::Stage::NoBus) s.stage = MprisState::Stage::Off;
    s.busName.clear();
    s.changed.notify_all();
}

}  // namespace

namespace platform::mpris {

MprisState& state() {
    static MprisState* const s = new MprisState;
    return *s;
}

std::string waitUntilOnTheBus(double seconds) {
    MprisState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::duration<double>(seconds),
                       [&] { return s.stage == MprisState::Stage::OnTheBus || s.stage == MprisState::Stage::NoBus; });
    return s.stage == MprisState::Stage::OnTheBus ? s.busName : std::string();
}

}  // namespace platform::mpris

bool platform::startMediaControls(platform::MediaPlayer player, std::string* why) {
    MprisState& s = state();
    if (s.thread.joinable()) return true;
    if (s.wakeFd.load() < 0) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) {
            if (why) *why = std::string("cannot make the media controls' wake-up: ") + std::strerror(errno);
            return false;
        }
        s.wakeFd.store(fd);
    }
    s.player = std::move(player);
    s.stopping.store(false);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stage = MprisState::Stage::Connecting;
        s.busName.clear();
    }
    if (!platform::startThread(&s.thread, "zelmor mpris", busMain, why)) {
        s.player = platform::MediaPlayer{};
        setStage(MprisState::Stage::Off);
        return false;
    }
    return true;
}

void platform::mediaStatusChanged() {
    const int fd = state().wakeFd.load();
    if (fd < 0) return;
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // The counter is full: a wake-up is pending anyway.
    }
}

void platform::stopMediaControls() {
    MprisState& s = state();
    if (!s.thread.joinable()) return;
    s.stopping.store(true);
    platform::mediaStatusChanged();
    s.thread.join();
    s.player = platform::MediaPlayer{};
    setStage(MprisState::Stage::Off);
}
