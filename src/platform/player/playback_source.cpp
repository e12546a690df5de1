#include "player/playback_source.h"

#include <algorithm>
#include <cstdio>

#include "player/now_playing.h"

namespace platform::player {

namespace {
constexpr auto kAskAgain = std::chrono::seconds(1);
}  // namespace

PlaybackSource::PlaybackSource(std::unique_ptr<FrameStream> stream, double seconds, bool mute, bool virtualTime,
                               int rate)
    : timeline_(std::move(stream)), seconds_(seconds), mute_(mute), virtual_(virtualTime), rate_(rate) {
    start_ = std::chrono::steady_clock::now();
    if (virtual_) return;  // nothing is played; frames are decoded as they are shown
    timeline_.fillAhead();
    followTrack(0);
    if (mute) return;  // silent, at real speed, on the clock
    std::string why;
    // Opened now, so that a missing output is told at once; played from the
    // program's registration on, so that the sound starts with the picture.
    if (!output_.open(&timeline_, title_, false, &why))
        std::fprintf(stderr, "zelmor: no audio output (%s); playing silently\n", why.c_str());
}

void PlaybackSource::programRegistered() {
    if (virtual_ || started_) return;
    started_ = true;
    start_ = std::chrono::steady_clock::now();
    output_.play();
}

PlaybackSource::~PlaybackSource() {
    output_.close();
    setNowPlaying("");
}

int64_t PlaybackSource::clockFrame() const {
    if (!started_) return 0;
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() * kOutputRate / 1000000000;
}

int64_t PlaybackSource::heardFrame() const {
    if (paused_) return pausedAt_;
    return output_.isOpen() ? output_.heardFrame() : clockFrame();
}

void PlaybackSource::followTrack(int64_t frame, bool moved) {
    // Forward only: a stretch that starts no later than the one followed is
    // not taken, so an estimate of the heard frame that steps back a little
    // (as it does after the output is opened again) changes nothing.
    int64_t first = 0;
    std::string title = timeline_.titles().at(frame, &first);
    if (first < 0 || (first <= trackStart_ && !moved)) return;
    trackStart_ = first;
    notifyPlayerChanged();
    if (title == title_) return;
    title_ = title;
    setNowPlaying(title_);
    if (virtual_ || !output_.isOpen()) return;
    if (output_.rename(title_)) return;
    // SDL names a stream only when it opens the device: the output is opened
    // again under the new name.
    reopenOutput();
}

void PlaybackSource::reopenOutput() {
    // Going on from the frame being heard (the timeline keeps the frames
    // just behind the play position), so nothing the device still held is
    // lost; without an output, on the clock from there.
    int64_t heard = std::max<int64_t>(0, output_.heardFrame());
    const bool serverWent = output_.failed();
    output_.close();
    if (!playFrom(heard)) {
        serverLost_ = serverWent;
        nextAsk_ = std::chrono::steady_clock::now() + kAskAgain;
    }
}

bool PlaybackSource::playFrom(int64_t frame) {
    timeline_.setPlayPosition(frame);
    start_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(frame * 1000000000 / kOutputRate);
    if (mute_) return true;
    std::string why;
    if (output_.open(&timeline_, title_, started_, &why)) return true;
    std::fprintf(stderr, "zelmor: no audio output (%s); playing silently\n", why.c_str());
    return false;
}

void PlaybackSource::pause() {
    if (paused_) return;
    pausedAt_ = std::max<int64_t>(0, heardFrame());
    output_.close();
    timeline_.setPlayPosition(pausedAt_);
    paused_ = true;
    notifyPlayerChanged();
}

void PlaybackSource::resume() {
    stopped_ = false;
    if (!paused_) return;
    paused_ = false;
    playFrom(pausedAt_);
    notifyPlayerChanged();
}

bool PlaybackSource::jump(int index, int64_t position, uint64_t serial) {
    const int64_t heard = std::max<int64_t>(0, heardFrame());
    output_.close();
    const bool moved = timeline_.moveTo(heard, index, position, serial);
    if (moved) {
        timeline_.fillAhead();
        if (serial) ++jumps_;
        finished_ = false;
        followTrack(heard, true);
    }
    if (paused_) {
        pausedAt_ = heard;
        timeline_.setPlayPosition(heard);
    } else {
        playFrom(heard);
    }
    notifyPlayerChanged();
    return moved;
}

bool PlaybackSource::heardSpan(TrackSpan* span, int64_t* position) const {
    // Never before the stretch followed: the heard frame steps back a little
    // right after the output opens.
    const int64_t heard = std::max(heardFrame(), trackStart_);
    if (!timeline_.titles().span(heard, span)) return false;
    *position = span->offset + heard - span->firstFrame;
    if (span->info.frames >= 0) *position = std::min(*position, span->info.frames);
    return true;
}

bool PlaybackSource::status(platform::PlayerStatus* status) const {
    if (virtual_) return false;
    status->controllable = true;
    status->playing = !paused_;
    status->stopped = stopped_;
    status->jumps = jumps_;
    TrackSpan span;
    int64_t position = 0;
    if (!heardSpan(&span, &position)) return true;
    auto micros = [](int64_t frames) { return frames * 1000000 / kOutputRate; };
    const TrackInfo& track = span.info;
    status->track = track.serial;
    status->title = track.tagTitle.empty() ? track.title : track.tagTitle;
    status->artist = track.artist;
    status->album = track.album;
    status->shownTitle = track.title;
    status->path = track.path;
    status->length = track.frames >= 0 ? micros(track.frames) : -1;
    status->position = micros(position);
    const FrameStream& stream = timeline_.stream();
    status->canSeek = track.seekable;
    status->canGoNext = track.index + 1 < stream.trackCount() || (stream.loops() && stream.trackCount() > 1);
    status->canGoPrevious = true;
    return true;
}

bool PlaybackSource::control(platform::PlayerCommand command, int64_t micros) {
    using platform::PlayerCommand;
    if (virtual_) return false;
    TrackSpan span;
    int64_t position = 0;
    const bool known = heardSpan(&span, &position);
    const TrackInfo& track = span.info;
    const FrameStream& stream = timeline_.stream();
    const int count = stream.trackCount();
    auto next = [&] {
        if (track.index + 1 < count) return jump(track.index + 1, 0, 0);
        return stream.loops() && count > 1 && jump(0, 0, 0);
    };
    const int64_t frames = micros * kOutputRate / 1000000;
    switch (command) {
        case PlayerCommand::Play: resume(); return true;
        case PlayerCommand::Pause: pause(); return true;
        case PlayerCommand::PlayPause:
            if (paused_)
                resume();
            else
                pause();
            return true;
        case PlayerCommand::Stop:
            pause();
            if (known) jump(track.index, 0, track.serial);
            stopped_ = true;
            notifyPlayerChanged();
            return true;
        case PlayerCommand::Next: return known && next();
        case PlayerCommand::Previous: {
            if (!known) return false;
            // More than 3 s in, or at the first track: its start again.
            const bool restart = position > 3 * kOutputRate || (track.index == 0 && !stream.loops());
            if (restart) return jump(track.index, 0, track.serial);
            return jump(track.index > 0 ? track.index - 1 : count - 1, 0, 0);
        }
        case PlayerCommand::Seek: {
            if (!known || !track.seekable) return false;
            const int64_t target = std::max<int64_t>(0, position + frames);
            if (track.frames >= 0 && target >= track.frames) return next();
            return jump(track.index, target, track.serial);
        }
        case PlayerCommand::SetPosition:
            if (!known || !track.seekable || micros < 0 || (track.frames >= 0 && frames > track.frames)) return false;
            return jump(track.index, frames, track.serial);
    }
    return false;
}

bool PlaybackSource::playFilesNow(const std::vector<std::string>& paths, std::string* why) {
    if (virtual_) return false;
    TrackSpan span;
    int64_t position = 0;
    const int index = heardSpan(&span, &position) ? span.info.index : -1;
    if (!timeline_.stream().insertFiles(index, paths, why)) return false;
    // The first of them that opens, now (and playing, also after a pause).
    for (int i = index + 1; i < timeline_.stream().trackCount(); ++i) {
        if (!jump(i, 0, 0)) continue;
        resume();
        return true;
    }
    if (why) *why = "none of the files could be read";
    return false;
}

void PlaybackSource::service() {
    if (virtual_) return;
    // The sound server went away: another output (or the clock) goes on.
    if (output_.failed()) reopenOutput();
    if (!output_.isOpen() && !paused_) {
        timeline_.setPlayPosition(clockFrame());
        // The sound server may come back (restarted): asked again every
        // second, it plays on from the frame the clock has reached.
        const auto now = std::chrono::steady_clock::now();
        if (serverLost_ && now >= nextAsk_) {
            nextAsk_ = now + kAskAgain;
            if (output_.openServer(&timeline_, title_, started_)) {
                serverLost_ = false;
                std::fprintf(stderr, "zelmor: the sound server is back; playing again\n");
            }
        }
    }
    timeline_.fillAhead();
    int64_t heard = heardFrame();
    followTrack(std::max<int64_t>(0, heard));
    finished_ = started_ && timeline_.ended() && heard >= timeline_.endFrame();
}

bool PlaybackSource::pacePublishing(void (*hook)()) {
    // The output's callbacks come once per buffer: a pace of 30 a second or
    // more is taken.
    const int64_t frames = output_.bufferFrames();
    if (frames <= 0 || frames > kOutputRate / 30) return false;
    output_.setBufferHook(hook);
    return true;
}

void PlaybackSource::snapshotNow(int16_t* out) { timeline_.copyEnding(heardFrame(), out); }

void PlaybackSource::snapshotAt(int64_t end, int16_t* out) {
    timeline_.setPlayPosition(end);
    timeline_.fill(end);
    timeline_.copyEnding(end, out);
    followTrack(std::max<int64_t>(0, end - 1));
}

bool PlaybackSource::endedBefore(int64_t frame) {
    timeline_.fill(frame);
    return timeline_.endedBefore(frame);
}

size_t PlaybackSource::copyPlayed(int64_t from, int64_t to, int16_t* out) {
    if (!virtual_) return timeline_.copyRange(from, to, out);  // decoded ahead by service()
    if (timeline_.playPosition() < to) timeline_.setPlayPosition(to);
    timeline_.fill(to);
    return timeline_.copyRange(from, to, out);
}

}  // namespace platform::player
