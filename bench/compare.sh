#!/usr/bin/env bash
# Times the engine's scanner against `du -s` and `gdu -npc` on one warm
# synthetic tree, prints the times and the ratio of ours to each, and checks
# that our allocated total equals the sum, over the distinct regular files,
# of their allocated blocks times 512.
#
# Usage: bench/compare.sh [--files N] [--runs N] [--work DIR] [--build DIR]
#   --files  files in the synthetic tree (default 200000)
#   --runs   timed runs of each program; the fastest counts (default 5)
#   --work   where the tree is built and kept between runs
#            (default ${TMPDIR:-/tmp}/morvane-scan-bench)
#   --build  the release build folder (default <repo>/build/bench-release)
# Run by hand, never in CI. Installs gdu with apt-get when it is missing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=200000
runs=5
work="${TMPDIR:-/tmp}/morvane-scan-bench"
build="$repo/build/bench-release"

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if ! command -v gdu >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends gdu
fi

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF -DMORVANE_BENCH=ON >/dev/null
cmake --build "$build" --target scan_bench >/dev/null
bench="$build/bench/scan_bench"

mkdir -p "$work"
tree="$work/tree-$files"
if [ ! -d "$tree" ]; then
  python3 "$repo/bench/make_tree.py" --files "$files" "$tree"
fi

# The fastest of $runs runs of a command, in seconds, timed from outside so
# that every program pays for its own start.
fastest() {
  local best="" start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# Warm the cache: every program then reads the same cached metadata.
du -s "$tree" >/dev/null
gdu -npc "$tree" >/dev/null
"$bench" "$tree" >/dev/null

ours=$(fastest "$bench" "$tree")
du_time=$(fastest du -s "$tree")
gdu_time=$(fastest gdu -npc "$tree")
figures="$("$bench" "$tree")"
value() { printf '%s\n' "$figures" | sed -n "s/^$1=//p"; }

expected=$(find "$tree" -type f -printf '%D %i %b\n' | sort -u | awk '{ s += $3 * 512 } END { printf "%.0f", s }')
allocated=$(value allocated_bytes)

echo "tree:              $tree ($(value files) distinct files, $(value entries) entries)"
echo "ours:              ${ours} s  ($(value entries_per_second) entries/s in the walk, peak RSS $(value peak_rss_kib) KiB, $(value polls) polls)"
echo "du -s:             ${du_time} s"
echo "gdu -npc:          ${gdu_time} s"
awk -v a="$ours" -v b="$du_time" 'BEGIN { printf "ours / du -s:      %.2f\n", a / b }'
awk -v a="$ours" -v b="$gdu_time" 'BEGIN { printf "ours / gdu -npc:   %.2f\n", a / b }'

status=0
if [ "$allocated" = "$expected" ]; then
  echo "allocated total:   $allocated bytes, equal to the distinct files' blocks x 512"
else
  echo "allocated total:   $allocated bytes, but the distinct files' blocks x 512 are $expected" >&2
  status=1
fi
if ! awk -v a="$ours" -v b="$du_time" 'BEGIN { exit !(a <= b) }'; then
  echo "target missed:     slower than du -s on a warm cache" >&2
  status=1
fi
exit $status
