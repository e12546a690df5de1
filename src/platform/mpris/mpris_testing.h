// What only the media controls' tests reach.
#pragma once
#include <string>

namespace platform::mpris {

// Waits (at most `seconds`) until the controls are on the bus or have given
// up; returns the bus name they hold, empty when they are not on the bus.
std::string waitUntilOnTheBus(double seconds);

}  // namespace platform::mpris
