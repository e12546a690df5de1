// What is playing: the titles of a stream's tracks by the frame each starts
// at, and the one title of what is heard now, published for the window's
// title.
#include <algorithm>

#include "player/frame_stream.h"
#include "player/now_playing.h"
#include "player/player_state.h"

namespace platform::player {

void TrackTitles::add(int64_t firstFrame, std::string title) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only frames near the newest ones are looked up (the decoder runs a few
    // seconds ahead of what is heard), so a repeating list forgets the tracks
    // that ended long before this one starts.
    constexpr int64_t kForget = int64_t(1) << 22;  // about 95 s
    while (tracks_.size() >= 2 && tracks_[1].firstFrame < firstFrame - kForget) tracks_.pop_front();
    tracks_.push_back(Track{firstFrame, std::move(title)});
}

std::string TrackTitles::at(int64_t frame, int64_t* firstFrame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto after = std::upper_bound(tracks_.begin(), tracks_.end(), frame,
                                  [](int64_t f, const Track& t) { return f < t.firstFrame; });
    if (after == tracks_.begin()) {
        if (firstFrame) *firstFrame = -1;
        return std::string();
    }
    if (firstFrame) *firstFrame = std::prev(after)->firstFrame;
    return std::prev(after)->title;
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
