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
    : timeline_(std::move(stream)), seconds_(seconds), virtual_(virtualTime), rate_(rate) {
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

int64_t PlaybackSource::heardFrame() const { return output_.isOpen() ? output_.heardFrame() : clockFrame(); }

void PlaybackSource::followTrack(int64_t frame) {
    // Forward only: a track that starts no later than the one followed is
    // not taken, so an estimate of the heard frame that steps back a little
    // (as it does after the output is opened again) changes nothing.
    int64_t first = 0;
    std::string title = timeline_.titles().at(frame, &first);
    if (first <= trackStart_) return;
    trackStart_ = first;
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
    timeline_.setPlayPosition(heard);
    std::string why;
    if (!output_.open(&timeline_, title_, started_, &why)) {
        std::fprintf(stderr, "zelmor: no audio output (%s); playing silently\n", why.c_str());
        serverLost_ = serverWent;
        nextAsk_ = std::chrono::steady_clock::now() + kAskAgain;
    }
    start_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(heard * 1000000000 / kOutputRate);
}

void PlaybackSource::service() {
    if (virtual_) return;
    // The sound server went away: another output (or the clock) goes on.
    if (output_.failed()) reopenOutput();
    if (!output_.isOpen()) {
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
