#!/usr/bin/env bash
# The load check to pass before calling a change done: scripts/test.sh while
# every core is kept busy by a CPU hog (stress-ng --cpu 0), several times in
# a row, then once on two cores only (taskset -c 0,1), as a small CI machine
# runs it. A test that fails under load is a failing test. Prints each run's
# time; stops at the first run that fails.
#
#   scripts/test-under-load.sh              # three runs under the hog, then one on two cores
#   scripts/test-under-load.sh --hog N      # N runs under the hog only
#   scripts/test-under-load.sh --two-cores  # the run on two cores only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

hogRuns=3
twoCores=1
case "${1:-}" in
  --hog) hogRuns=${2:?--hog takes a count}; twoCores=0 ;;
  --two-cores) hogRuns=0 ;;
  "") ;;
  *) echo "usage: $0 [--hog N | --two-cores]" >&2; exit 2 ;;
esac

hog=
endHog() {
  if [ -n "$hog" ]; then
    kill "$hog" 2>/dev/null || true
    wait "$hog" 2>/dev/null || true
    hog=
  fi
}
trap endHog EXIT

# One run of scripts/test.sh with its output in a log; its time printed.
run() {  # name, command words...
  local name=$1; shift
  local log="/tmp/zelmor-test-under-load-$name.log"
  local start=$SECONDS
  echo "== $name: scripts/test.sh (log: $log)"
  if ! "$@" scripts/test.sh >"$log" 2>&1; then
    tail -40 "$log"
    echo "== $name failed after $((SECONDS - start)) s"
    exit 1
  fi
  echo "== $name passed in $((SECONDS - start)) s ($(grep -m1 -o 'with seed [0-9]*' "$log"))"
}

for ((i = 1; i <= hogRuns; ++i)); do
  # One hog per core, at the tests' own priority: they compete for every
  # cycle, the build's and the tests' alike.
  stress-ng --cpu 0 --quiet &
  hog=$!
  run "hog-$i"
  endHog
done
if [ "$twoCores" = 1 ]; then run two-cores taskset -c 0,1; fi
