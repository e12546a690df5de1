#!/usr/bin/env bash
# Installs what is missing, builds Zelmor and runs it on its built-in demo:
# in a window where there is a display; headless, a short offline render of
# the demo to an mp4 video with its sound (H.264 and AAC, which any player
# opens) and a PNG of one frame.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target zelmor zelmor_data
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/zelmor --demo "$@"
fi
mkdir -p out/frames
rm -f out/frames/*.png
build/zelmor --headless --fast --demo --frames 150 --record out/demo.mp4 "$@"
build/zelmor --headless --fast --demo --frames 60 --record out/frames/%05d.png "$@" >/dev/null
cp out/frames/00060.png out/demo-frame.png 2>/dev/null || cp "$(ls out/frames/*.png | tail -n 1)" out/demo-frame.png
echo "No display here: rendered 10 s of the demo with its sound to out/demo.mp4 and one frame to out/demo-frame.png"
