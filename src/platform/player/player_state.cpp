// The one instance of the player's state record.
#include "player/player_state.h"

platform::player::PlayerState& platform::player::state() {
    static PlayerState* const s = new PlayerState;
    return *s;
}
