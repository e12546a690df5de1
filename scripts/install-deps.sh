#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Zelmor
# need, where they are missing. Runs apt-get as root (directly or via sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build lld pkg-config file
  libsdl2-dev libegl-dev libegl1-mesa-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libsndfile1-dev libsamplerate0-dev libx11-dev libpulse-dev libsystemd-dev libgtest-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  xvfb xdotool x11-utils imagemagick pulseaudio pulseaudio-utils
)
# Tests: PngSuite from the Go sources, desktop-file-utils and man-db for the
# installed files, clang and its libFuzzer runtime for the fuzz targets, ffmpeg
# to decode the recordings, weston for the Wayland window, clang-format for
# the format check, lintian for the Debian package, xfonts-base for SDL's
# message boxes under Xvfb, dbus and playerctl for the media controls on a
# private session bus, stress-ng for scripts/test-under-load.sh, PipeWire
# with its PulseAudio service and its session manager for capture from
# PipeWire.
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--bench" ]; then
  packages+=(clang-format golang-1.19-src desktop-file-utils man-db clang libclang-rt-14-dev ffmpeg weston lintian xfonts-base dbus playerctl stress-ng
             pipewire pipewire-pulse wireplumber dbus-daemon)
fi
# --bench: also the peers the benchmarks run beside Zelmor (bench/live_window_bench.py:
# cava, raw and drawing in an xterm, and libXdamage to count the frames drawn;
# bench/offline_render_vs_ffmpeg.py runs ffmpeg, installed with the tests) and perf
# for bench/one_core_profile.py.
if [ "${1:-}" = "--bench" ]; then packages+=(cava xterm libxdamage1 python3 linux-perf); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
