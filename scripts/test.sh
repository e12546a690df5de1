#!/usr/bin/env bash
# Installs what is missing, then builds and runs all tests: a normal build
# (warnings as errors), one with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on), one with ThreadSanitizer for the tests that run more
# than one task (test suites named *Tasks), and a short run of each fuzz
# target (scripts/fuzz.sh runs them longer). The builds are the presets ci,
# asan and tsan of CMakePresets.json (build, build-asan, build-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)

# Each stage says when it starts (minutes:seconds into the run).
stage() { printf '== %s (at %d:%02d)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
shuffled=
trap '[ -z "$shuffled" ] || kill "$shuffled" 2>/dev/null || true' EXIT

stage "format (scripts/check-format.sh --fix mends it)"
scripts/check-format.sh

build() {  # preset (CMakePresets.json)
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}

stage "normal build"
build ci
ctest --preset ci -j"$jobs"

# One process for every test, in an order of its own: a test that leaves
# something behind (a child, a thread, a setting, memory) fails there.
# ZELMOR_TEST_SEED=N runs the order of seed N again. It runs beside the
# AddressSanitizer build: most of its time is spent waiting (sound in real
# time, windows, children), and the tests hold under load.
seed=${ZELMOR_TEST_SEED:-$(( $(date +%s) % 99999 + 1 ))}
stage "the whole test binary in one process, shuffled with seed $seed, end-to-end suites included (beside the next build)"
shuffleLog=build/shuffled-tests.log
build/zelmor_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"$shuffleLog" 2>&1 &
shuffled=$!

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
build asan
if ! wait "$shuffled"; then
  shuffled=
  grep -E '^\[  FAILED  \]|Failure' "$shuffleLog" | head -40
  echo "the shuffled run (seed $seed) failed: $shuffleLog"
  exit 1
fi
shuffled=
stage "the shuffled run passed: $(grep -E '^\[==========\]' "$shuffleLog" | tail -1)"
ctest --preset asan -j"$jobs"

stage "ThreadSanitizer (tests with more than one task)"
build tsan
ctest --preset tsan -j"$jobs"

stage "fuzz targets (20 s each)"
scripts/fuzz.sh 20
stage "all passed"
