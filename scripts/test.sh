#!/usr/bin/env bash
# Installs what is missing, then builds and runs all tests: a normal build
# (warnings as errors), one with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on), one with ThreadSanitizer for the tests that run more
# than one task (test suites named *Tasks), and a short run of each fuzz
# target (scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)

echo "== format (scripts/check-format.sh --fix mends it)"
scripts/check-format.sh

build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== normal build"
build build
ctest --test-dir build -j"$jobs" --output-on-failure
echo "== the whole test binary in one process, shuffled, end-to-end suites included"
# One process for every test, in an order of its own: a test that leaves
# something behind (a child, a thread, a setting, memory) fails there.
# ZELMOR_TEST_SEED=N runs the order of seed N again.
seed=${ZELMOR_TEST_SEED:-$(( $(date +%s) % 99999 + 1 ))}
echo "shuffle seed $seed"
build/zelmor_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DZELMOR_SANITIZE=address,undefined -DZELMOR_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== ThreadSanitizer (tests with more than one task)"
build build-tsan -DZELMOR_SANITIZE=thread -DZELMOR_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/sanitizer/tsan.supp" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -R 'Tasks\.'

echo "== fuzz targets (20 s each)"
scripts/fuzz.sh 20
