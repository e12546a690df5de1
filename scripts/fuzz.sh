#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a while on its
# seed corpus: the PngSuite pictures of the Go sources (golang-1.19-src) for
# the picture decoder, fuzz/corpus/* for the tool types, the command line and
# the playlists.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 300 s each, all targets)
#
# CI runs it for 20 s each. Inputs found along the way stay in
# build-fuzz/corpus/TARGET; a crash stops the run with its input saved as
# build-fuzz/crash-TARGET-*, to be kept as a regression test in tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture_decoder tool_types launch_options playlist)
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_FUZZ=ON \
  -DZELMOR_SANITIZE=address,undefined -DZELMOR_TESTS=OFF -DZELMOR_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_targets

pngsuite=/usr/share/go-1.19/src/image/png/testdata/pngsuite
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  case $target in
    picture_decoder) [ -d "$pngsuite" ] && cp -n "$pngsuite"/*.png "$corpus"/ ;;
    *) cp -n fuzz/corpus/"$target"/* "$corpus"/ ;;
  esac
  echo "== fuzzing $target for ${seconds} s"
  log=build-fuzz/$target.log
  status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/fuzz_"$target" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/crash-"$target"- "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$target failed (status $status); the input is in build-fuzz/crash-$target-*"
    exit 1
  fi
done
