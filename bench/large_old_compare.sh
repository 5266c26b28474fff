#!/usr/bin/env bash
# Times the engine's large-and-old search against `find` on one warm tree:
# the scan benchmark's synthetic tree (make_tree.py) plus large files written
# in whole 4 KiB blocks (never sparse), some of them aged with `touch -d` so
# that both their access and modification times lie 400 days back. Two
# searches, each against its `find`:
#   size  files of 20 MiB and more:    find -type f -size +20971519c
#   old   the Old Files bounds and 180 days under `BothAtimeMtime`:
#         find -type f -size +20971519c -size -2147483649c -atime +179 -mtime +179
# in four settings: all processors idle, two processors (`taskset -c 0,1`),
# one processor (`taskset -c 0`), and all processors with one busy loop per
# processor beside them. Ours is the search alone, timed inside
# large_old_bench after its scan; `find` is timed as a whole process.
# Before timing, both must find the same files. Then the claims of every
# section once: time, peak memory, and whether they fit 30 seconds (the
# claims' own budget of 32 MiB is checked by the engine, which would answer
# `ResourceLimit`).
#
# Usage: bench/large_old_compare.sh [--files N] [--large N] [--rounds N]
#                                   [--work DIR] [--build DIR] [--only SETTING]
#   --files   files of the synthetic tree (default 200000)
#   --large   large files added (default 60; a third of them aged)
#   --rounds  rounds per setting (default 5)
#   --work    where the tree is built and kept (default
#             ${TMPDIR:-/tmp}/morvane-large-old-bench)
#   --build   a build folder holding bench/large_old_bench and the metadata
#             program (default: the release preset's, built here)
#   --only    one setting: idle, two, one or loaded
# Run by hand on a quiet machine, never in CI.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=200000
large=60
rounds=5
work="${TMPDIR:-/tmp}/morvane-large-old-bench"
build=""
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --large) large="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release -DMORVANE_BENCH=ON >/dev/null &&
     cmake --build --preset release --target large_old_bench morvane-metadata >/dev/null)
  build="$repo/build/release"
fi
bench="$build/bench/large_old_bench"
program="$build/engine/metadata_helper/morvane-metadata"

tree="$work/tree-$files-$large"
mkdir -p "$work"
if [ ! -d "$tree" ]; then
  python3 "$repo/bench/make_tree.py" --files "$files" "$tree"
  mkdir -p "$tree/large"
  for index in $(seq "$large"); do
    # 20 MiB less one block to 20 MiB plus 40 blocks: both sides of the bound.
    blocks=$(( 5119 + (index * 7) % 48 ))
    dd if=/dev/zero of="$tree/large/file-$index.bin" bs=4096 count="$blocks" status=none
    if [ $((index % 3)) -eq 0 ]; then touch -d '400 days ago' "$tree/large/file-$index.bin"; fi
  done
fi
out="$work/out"
rm -rf "$out" && mkdir -p "$out"

# The helper's runs, counted by a wrapper.
helper="$out/helper"
cat >"$helper" <<SH
#!/bin/sh
echo run >>"$out/helper.runs"
exec "$program" "\$@"
SH
chmod 755 "$helper"

# Warm the cache: every folder listed and every file's status read once
# (`find` reads no content, nor does our search).
find "$tree" -type f -size +0 >/dev/null

find_size=(find "$tree" -type f -size +20971519c)
find_old=(find "$tree" -type f -size +20971519c -size -2147483649c -atime +179 -mtime +179)

for mode in size old; do
  : >"$out/helper.runs"
  "$bench" "$tree" "$mode" "$helper" "$out/ours-$mode.txt" >"$out/ours-$mode.keys"
  if [ "$mode" = size ]; then "${find_size[@]}" >"$out/find-$mode.txt"; else "${find_old[@]}" >"$out/find-$mode.txt"; fi
  sort -o "$out/ours-$mode.txt" "$out/ours-$mode.txt"
  sort -o "$out/find-$mode.txt" "$out/find-$mode.txt"
  if ! cmp -s "$out/ours-$mode.txt" "$out/find-$mode.txt"; then
    echo "$mode: the searches disagree: see $out/ours-$mode.txt and $out/find-$mode.txt" >&2
    exit 1
  fi
  echo "$mode agreement: $(wc -l <"$out/ours-$mode.txt") files; helper runs: $(wc -l <"$out/helper.runs")"
  grep -E '^(scan_seconds|matched|complete)=' "$out/ours-$mode.keys"
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$@" >/dev/null 2>&1 || true
  awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$out/time"
}

run_setting() {
  local name="$1" mode="$2" prefix=() loops=()
  case "$name" in
    two) prefix=(taskset -c 0,1) ;;
    one) prefix=(taskset -c 0) ;;
    loaded) for _ in $(seq "$(nproc)"); do (while :; do :; done) & loops+=($!); done ;;
  esac
  : >"$out/ours.rows"; : >"$out/find.rows"
  for _ in $(seq "$rounds"); do
    "${prefix[@]}" "$bench" "$tree" "$mode" "$helper" >"$out/keys"
    awk -F= '/^seconds=/{w=$2} /^cpu_seconds=/{c=$2} /^peak_rss_kib=/{m=$2} END {print w, c, m}' \
      "$out/keys" >>"$out/ours.rows"
    if [ "$mode" = size ]; then timed "${prefix[@]}" "${find_size[@]}" >>"$out/find.rows"
    else timed "${prefix[@]}" "${find_old[@]}" >>"$out/find.rows"; fi
  done
  for pid in "${loops[@]}"; do kill "$pid"; done
  local ow oc om fw fc
  ow=$(cut -d' ' -f1 "$out/ours.rows" | median); oc=$(cut -d' ' -f2 "$out/ours.rows" | median)
  om=$(cut -d' ' -f3 "$out/ours.rows" | median)
  fw=$(cut -d' ' -f1 "$out/find.rows" | median); fc=$(cut -d' ' -f2 "$out/find.rows" | median)
  echo "| $mode | $name | $ow | $fw | $(awk -v a="$ow" -v b="$fw" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}') | $oc | $fc | $om |"
}

echo "| search | setting | ours wall | find wall | wall ours/find | ours cpu | find cpu | ours peak KiB |"
echo "|---|---|---|---|---|---|---|---|"
for mode in size old; do
  for setting in idle two one loaded; do
    if [ -z "$only" ] || [ "$only" = "$setting" ]; then run_setting "$setting" "$mode"; fi
  done
done

: >"$out/helper.runs"
"$bench" "$tree" claims "$helper" >"$out/claims.keys"
echo "claims of every section (helper runs: $(wc -l <"$out/helper.runs")):"
grep -E '^(seconds|cpu_seconds|matched|complete|within_30s|peak_rss_kib|peak_rss_growth_kib)=' "$out/claims.keys"
