// What is playing: the titles of a stream's tracks by the frame each starts
// at, and the one title of what is heard now, published for the window's
// title.
#include <algorithm>
#include <atomic>

#include "player/frame_stream.h"
#include "player/now_playing.h"
#include "player/player_state.h"

namespace platform::player {

void TrackTitles::add(int64_t firstFrame, TrackInfo info, int64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only frames near the newest ones are looked up (the decoder runs a few
    // seconds ahead of what is heard), so a repeating list forgets the tracks
    // that ended long before this one starts.
    constexpr int64_t kForget = int64_t(1) << 22;  // about 95 s
    while (spans_.size() >= 2 && spans_[1].firstFrame < firstFrame - kForget) spans_.pop_front();
    // A move of the stream takes the place of what was read from there on.
    while (!spans_.empty() && spans_.back().firstFrame >= firstFrame) spans_.pop_back();
    spans_.push_back(TrackSpan{firstFrame, offset, std::move(info)});
}

bool TrackTitles::span(int64_t frame, TrackSpan* span) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto after = std::upper_bound(spans_.begin(), spans_.end(), frame,
                                  [](int64_t f, const TrackSpan& t) { return f < t.firstFrame; });
    if (after == spans_.begin()) return false;
    *span = *std::prev(after);
    return true;
}

std::string TrackTitles::at(int64_t frame, int64_t* firstFrame) const {
    TrackSpan found;
    const bool known = span(frame, &found);
    if (firstFrame) *firstFrame = known ? found.firstFrame : -1;
    return known ? found.info.title : std::string();
}

uint64_t FrameStream::newSerial() {
    static std::atomic<uint64_t> serials{0};
    return ++serials;
}

void setNowPlaying(const std::string& title) {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.titleMutex);
    if (title == s.nowPlaying) return;
    s.nowPlaying = title;
    s.titleSerial.fetch_add(1, std::memory_order_release);
}

}  // namespace platform::player

bool platform::playerTitle(uint64_t* serial, std::string* title) {
    platform::player::PlayerState& s = platform::player::state();
    if (s.titleSerial.load(std::memory_order_acquire) == *serial) return false;
    std::lock_guard<std::mutex> lock(s.titleMutex);
    *serial = s.titleSerial.load(std::memory_order_relaxed);
    *title = s.nowPlaying;
    return true;
}
