// What the desktop asks of a running player: its media controls on the
// session bus (play, pause, skip, seek, what plays) and the files dropped
// on the window, which play now.
#pragma once

namespace platform {

// Puts the player on the session bus as a media player and takes files
// dropped on the window. For a player in real time; the launcher's task.
void startDesktopControls();
// Ends both; before the player stops. Harmless when they do not run.
void stopDesktopControls();

}  // namespace platform
