#!/usr/bin/env bash
# The long mode-switch soak: the real binary under Xvfb with music playing,
# TAB and b re-opening its window SWITCHES times (default 3000), then the
# wake-up stress of the window system with more re-opens. Prints the
# threads, descriptors and resident memory before and after.
# Usage: scripts/soak-mode-switch.sh [SWITCHES] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
switches="${1:-3000}"
build="${2:-build}"
if [ ! -x "$build/zelmor_tests" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zelmor zelmor_tests
fi
ZELMOR_SOAK_SWITCHES="$switches" "$build/zelmor_tests" \
  --gtest_filter='ModeSwitchSoak.*:IntuitionX11Tasks.*' --gtest_repeat="${SOAK_REPEAT:-1}"
