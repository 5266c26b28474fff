#!/usr/bin/env bash
# Times the engine's duplicate search against `jdupes -r` and `rmlint` on one
# warm synthetic tree (make_tree.py --agreement --duplicate-groups), as whole
# processes run one after the other, in four settings: all processors idle,
# two processors (`taskset -c 0,1`), one processor (`taskset -c 0`), and all
# processors with one busy loop per processor beside them. Each setting runs
# N rounds and reports the medians of wall and processor time, the peak
# memory and our bytes read. Ours is the search alone, timed inside
# duplicates_bench after its scan (the scan's time is printed too); the other
# tools are timed as whole processes.
#
# Before timing, the groups of the three tools must agree exactly: each
# tool's paths are mapped to (device, inode) and the groups compared as sets.
#
# Usage: bench/duplicates_compare.sh [--files N] [--groups G] [--rounds N]
#                                    [--work DIR] [--build DIR] [--only SETTING]
#   --files   files besides the duplicates (default 200000)
#   --groups  duplicate groups and near misses added (default 1000; at most
#             1000 groups are real, which the engine returns whole)
#   --rounds  rounds per setting (default 5)
#   --work    where the tree is built and kept (default
#             ${TMPDIR:-/tmp}/morvane-duplicates-bench)
#   --build   a build folder holding bench/duplicates_bench (default: the
#             release preset's, configured with the benchmarks and built here)
#   --only    one setting: idle, two, one or loaded
# Run by hand on a quiet machine, never in CI. Installs GNU time, jdupes and
# rmlint with apt-get when they are missing (they are tools of this script
# only, not of scripts/setup).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=200000
groups=1000
rounds=5
work="${TMPDIR:-/tmp}/morvane-duplicates-bench"
build=""
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --groups) groups="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v taskset >/dev/null 2>&1 || missing+=(util-linux)
command -v jdupes >/dev/null 2>&1 || missing+=(jdupes)
command -v rmlint >/dev/null 2>&1 || missing+=(rmlint)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release -DMORVANE_BENCH=ON >/dev/null &&
     cmake --build --preset release --target duplicates_bench >/dev/null)
  build="$repo/build/release"
fi
bench="$build/bench/duplicates_bench"

tree="$work/tree-$files-$groups"
mkdir -p "$work"
if [ ! -d "$tree" ]; then
  python3 "$repo/bench/make_tree.py" --files "$files" --duplicate-groups "$groups" --agreement "$tree"
fi
out="$work/out"
rm -rf "$out" && mkdir -p "$out"

# Warm the cache: every file read once.
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

# The groups of a tool's output (blocks of paths separated by blank lines) as
# sorted lines of sorted "device:inode" keys; groups of one inode dropped.
normalise() {
  python3 - "$1" <<'PY'
import os, sys
groups, block = set(), []
def close():
    keys = frozenset("%d:%d" % (s.st_dev, s.st_ino) for s in map(os.lstat, block))
    if len(keys) >= 2:
        groups.add(" ".join(sorted(keys)))
for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if line:
        block.append(line)
    elif block:
        close(); block = []
if block:
    close()
print("\n".join(sorted(groups)))
PY
}

"$bench" "$tree" "$out/ours.txt" >"$out/ours.keys"
jdupes -r -q "$tree" >"$out/jdupes.txt" || true
# rmlint moves an existing output file aside before writing a new one: give
# it files of its own in the scratch folder, never a device such as
# /dev/null, which it would rename and replace by a regular file.
rmlint -o fdupes:"$out/rmlint.txt" -o summary:"$out/rmlint.summary" "$tree" >/dev/null 2>&1 || true
for tool in ours jdupes rmlint; do normalise "$out/$tool.txt" >"$out/$tool.groups"; done
if ! cmp -s "$out/ours.groups" "$out/jdupes.groups" || ! cmp -s "$out/ours.groups" "$out/rmlint.groups"; then
  echo "the tools disagree: see $out/*.groups" >&2
  wc -l "$out"/*.groups >&2
  exit 1
fi
echo "agreement: $(wc -l <"$out/ours.groups") groups in all three tools"
grep -E '^(scan_seconds|bytes_read|examined)=' "$out/ours.keys"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# One timed process: wall, cpu and peak KiB from GNU time.
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$@" >/dev/null 2>&1 || true
  awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$out/time"
}

run_setting() {
  local name="$1" prefix=() loops=()
  case "$name" in
    two) prefix=(taskset -c 0,1) ;;
    one) prefix=(taskset -c 0) ;;
    loaded) for _ in $(seq "$(nproc)"); do (while :; do :; done) & loops+=($!); done ;;
  esac
  : >"$out/ours.rows"; : >"$out/jdupes.rows"; : >"$out/rmlint.rows"
  for _ in $(seq "$rounds"); do
    "${prefix[@]}" "$bench" "$tree" >"$out/keys"
    awk -F= '/^seconds=/{w=$2} /^cpu_seconds=/{c=$2} /^peak_rss_kib=/{m=$2} END {print w, c, m}' \
      "$out/keys" >>"$out/ours.rows"
    timed "${prefix[@]}" jdupes -r -q "$tree" >>"$out/jdupes.rows"
    timed "${prefix[@]}" rmlint -o summary:"$out/rmlint.summary" "$tree" >>"$out/rmlint.rows"
  done
  for pid in "${loops[@]}"; do kill "$pid"; done
  local row=("$name")
  for tool in ours jdupes rmlint; do
    row+=("$(cut -d' ' -f1 "$out/$tool.rows" | median)" "$(cut -d' ' -f2 "$out/$tool.rows" | median)"
          "$(cut -d' ' -f3 "$out/$tool.rows" | median)")
  done
  echo "| ${row[0]} | ${row[1]} | ${row[2]} | ${row[3]} | ${row[4]} | ${row[5]} | ${row[6]} | ${row[7]} | ${row[8]} | ${row[9]} |"
}

echo "| setting | ours wall | ours cpu | ours KiB | jdupes wall | jdupes cpu | jdupes KiB | rmlint wall | rmlint cpu | rmlint KiB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for setting in idle two one loaded; do
  if [ -z "$only" ] || [ "$only" = "$setting" ]; then run_setting "$setting"; fi
done
