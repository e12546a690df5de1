#!/usr/bin/env bash
# Checks that every C++ file in the tree is formatted as .clang-format says;
# with --fix, formats them in place. Prints the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/install-deps.sh --test
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  printf 'Not formatted as .clang-format says (scripts/check-format.sh --fix formats them):\n'
  printf '%s\n' "$out" | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error:.*/  \1/p' | sort -u
  exit 1
fi
