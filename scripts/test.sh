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

echo "== format (scripts/check-format.sh --fix mends it)"
scripts/check-format.sh

build() {  # preset (CMakePresets.json)
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}

echo "== normal build"
build ci
ctest --preset ci -j"$jobs"
echo "== the whole test binary in one process, shuffled, end-to-end suites included"
# One process for every test, in an order of its own: a test that leaves
# something behind (a child, a thread, a setting, memory) fails there.
# ZELMOR_TEST_SEED=N runs the order of seed N again.
seed=${ZELMOR_TEST_SEED:-$(( $(date +%s) % 99999 + 1 ))}
echo "shuffle seed $seed"
build/zelmor_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build asan
ctest --preset asan -j"$jobs"

echo "== ThreadSanitizer (tests with more than one task)"
build tsan
ctest --preset tsan -j"$jobs"

echo "== fuzz targets (20 s each)"
scripts/fuzz.sh 20
