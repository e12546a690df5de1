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
echo "== the whole test binary in one process, shuffled"
# Without the end-to-end suites (tests/e2e): they run the real binary in a
# child process, so they share nothing with the tests around them, and they
# are most of the binary's time.
e2e=$(grep -hoE '^TEST(_F|_P)?\([A-Za-z0-9]+,' tests/e2e/*.cpp | sed -E 's/.*\(//; s/,$/.*/' | sort -u | paste -sd:)
build/zelmor_tests --gtest_shuffle --gtest_brief=1 --gtest_filter="-$e2e"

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
