#!/usr/bin/env bash
# The speed of an offline render into an mp4 file (H.264 and AAC, as
# `zelmor --fast --play song.wav --record song.mp4` writes it) beside
# ffmpeg's own showwaves filter encoding the same song to the same codecs
# with the same settings, on the same cores, interleaved; and, for scale,
# the same render into YUV4MPEG2 (no encoding). Prints each run and the
# min/median/max of each as multiples of real time.
#
#   bench/video_file_bench.sh [BUILD_DIR] [CORES] [RUNS] [SECONDS]
#   (defaults: build, 4-11, 3, 20)
set -euo pipefail
build=${1:-build}
cores=${2:-4-11}
runs=${3:-3}
seconds=${4:-20}
zelmor="$build/zelmor"
[ -x "$zelmor" ] || { echo "no $zelmor: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -v error -f lavfi -i "sine=frequency=220:duration=$seconds,aeval=val(0)*(0.6+0.4*sin(2*PI*t)):c=stereo" \
  -ar 44100 -c:a pcm_s16le "$dir/song.wav"

elapsed() {  # command...: wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ours=() theirs=() raw=()
for run in $(seq "$runs"); do
  t=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy elapsed taskset -c "$cores" "$zelmor" --headless --fast \
        --play "$dir/song.wav" --record "$dir/zelmor.mp4")
  ours+=("$(echo "$seconds / $t" | bc -l)")
  t=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy elapsed taskset -c "$cores" "$zelmor" --headless --fast \
        --play "$dir/song.wav" --record "$dir/zelmor.y4m")
  raw+=("$(echo "$seconds / $t" | bc -l)")
  rm -f "$dir/zelmor.y4m"
  t=$(elapsed taskset -c "$cores" ffmpeg -v error -y -i "$dir/song.wav" -filter_complex \
        "[0:a]showwaves=s=640x480:rate=15:mode=line,format=yuv420p[v]" -map "[v]" -map 0:a \
        -c:v libx264 -preset medium -crf 20 -c:a aac -b:a 192k "$dir/ffmpeg.mp4")
  theirs+=("$(echo "$seconds / $t" | bc -l)")
  printf 'run %d: zelmor mp4 %.2fx, ffmpeg showwaves mp4 %.2fx, zelmor y4m %.2fx real time\n' "$run" \
    "${ours[-1]}" "${theirs[-1]}" "${raw[-1]}"
done

summary() {  # name, speeds...
  local name=$1; shift
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -g)
  local n=$#
  printf '%-17s min %.2fx  median %.2fx  max %.2fx real time (%s s of sound, 640x480, cores %s)\n' "$name" \
    "$(echo "$sorted" | head -1)" "$(echo "$sorted" | sed -n "$(( (n + 1) / 2 ))p")" "$(echo "$sorted" | tail -1)" \
    "$seconds" "$cores"
}
summary "zelmor --record" "${ours[@]}"
summary "ffmpeg showwaves" "${theirs[@]}"
summary "zelmor y4m" "${raw[@]}"
