// The timer device's registration with exec (done once, on first use).
#pragma once

void RegisterTimerDevice();
