#!/usr/bin/env bash
# Times moving 10,000 small files and 100 folders to the Trash through the
# engine (plan, confirm, execute, poll) against `gio trash` on an identical
# fixture, and prints both times, the ratio, the journal's flushes per item
# and the peak memory (see trash_bench.cpp).
#
# Usage: bench/trash_compare.sh [--files N] [--folders N] [--runs N] [--work DIR] [--build DIR]
#   --runs   runs of each side; the fastest counts (default 5)
#   --work   where the fixtures are built (default ${TMPDIR:-/tmp}/morvane-trash-bench)
#   --build  the release build folder (default <repo>/build/bench-release)
# Run by hand, never in CI. Installs gio (libglib2.0-bin) with apt-get when
# it is missing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/bench-release"
args=(--runs 5)

while [ $# -gt 0 ]; do
  case "$1" in
    --files|--folders|--runs|--work) args+=("$1" "$2"); shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if ! command -v gio >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends libglib2.0-bin
fi

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF -DMORVANE_BENCH=ON >/dev/null
cmake --build "$build" --target trash_bench >/dev/null
figures="$("$build/bench/trash_bench" "${args[@]}")"
printf '%s\n' "$figures"

ratio=$(printf '%s\n' "$figures" | sed -n 's/^ratio_engine_to_gio=//p')
if ! awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }'; then
  echo "target missed: the engine took more than 2 x gio trash" >&2
  exit 1
fi
