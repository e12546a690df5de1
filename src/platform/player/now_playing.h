// What is heard now, for the window's title (see platform::playerTitle).
#pragma once
#include <string>

namespace platform::player {

// Publishes the title of what is heard now (see playerTitle); any task.
void setNowPlaying(const std::string& title);
// Tells the change hook (platform::setPlayerChangeHook) that the status
// changed; any task, also with the state locked.
void notifyPlayerChanged();

}  // namespace platform::player
