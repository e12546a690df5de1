// What is heard now, for the window's title (see platform::playerTitle).
#pragma once
#include <string>

namespace platform::player {

// Publishes the title of what is heard now (see playerTitle); any task.
void setNowPlaying(const std::string& title);

}  // namespace platform::player
