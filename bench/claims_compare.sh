#!/usr/bin/env bash
# Times the sections' claims on homes shaped like real ones (make_home.py)
# against the sum of the standalone searches on the same home: the large
# files, the developer files, the duplicates and the cleanup candidates, each
# timed inside its own claims_bench run after the scan. Three settings: all
# processors, one processor (`taskset -c 0`), and all processors beside one
# busy loop per processor (busy_loops.sh). Each setting runs N rounds and
# prints the medians of the claims' wall time, of their processor time and
# of the growth of the process's peak resident size during the claims, the
# median of the standalone sum, their ratio, the load average before the
# setting (`uptime`), and, from the first round, the claims' answer and the
# peaks of their own budget (retained bytes; live nodes, by kind at the
# nodes' peak).
#
# Usage: bench/claims_compare.sh [--sizes "50000 100000 150000"] [--rounds N]
#                                [--work DIR] [--build DIR] [--only SETTING]
#   --sizes   entries of the homes (default "50000 100000 150000")
#   --rounds  rounds per setting (default 3)
#   --work    where the homes are built and kept (default
#             ${TMPDIR:-/tmp}/morvane-claims-bench)
#   --build   a build folder holding bench/claims_bench and the metadata
#             program (default: the release preset's, built here)
#   --only    one setting: all, one or loaded
# Run by hand on a quiet machine, never in CI.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sizes="50000 100000 150000"
rounds=3
work="${TMPDIR:-/tmp}/morvane-claims-bench"
build=""
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  build="$repo/build/release"
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target claims_bench morvane-metadata >/dev/null)
fi
build="$(cd "$build" && pwd)"
bench="$build/bench/claims_bench"
helper="$build/Morvane/morvane-metadata"

# shellcheck source=busy_loops.sh
source "$repo/bench/busy_loops.sh"
trap stop_busy EXIT

mkdir -p "$work"
for size in $sizes; do
  [ -d "$work/home-$size" ] || python3 "$repo/bench/make_home.py" "$size" "$work/home-$size" >/dev/null
done

value() { grep "^$1=" <<<"$2" | head -1 | cut -d= -f2 | cut -d' ' -f1; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

run() {  # setting home mode
  local prefix=()
  [ "$1" = one ] && prefix=(taskset -c 0)
  settle_busy
  "${prefix[@]}" "$bench" "$2" "$3" "$helper" || true
}

for setting in all one loaded; do
  [ -n "$only" ] && [ "$only" != "$setting" ] && continue
  [ "$setting" = loaded ] && start_busy "$(nproc)"
  for size in $sizes; do
    home="$work/home-$size"
    load="$(uptime | sed 's/.*load average: //')"
    walls=(); cpus=(); growths=(); sums=(); first=""
    for _ in $(seq "$rounds"); do
      out="$(run "$setting" "$home" claims)"
      [ -n "$first" ] || first="$out"
      walls+=("$(value seconds "$out")")
      cpus+=("$(value cpu_seconds "$out")")
      growths+=("$(value peak_rss_growth_kib "$out")")
      sum=0
      for mode in large devfiles duplicates cleanup; do
        part="$(value seconds "$(run "$setting" "$home" "$mode")")"
        sum="$(awk -v a="$sum" -v b="${part:-0}" 'BEGIN {print a + b}')"
      done
      sums+=("$sum")
    done
    wall="$(printf '%s\n' "${walls[@]}" | median)"
    standalone="$(printf '%s\n' "${sums[@]}" | median)"
    echo "== $size entries, $setting (load before: $load)"
    echo "claims wall s (median of $rounds): $wall   [${walls[*]}]"
    echo "claims processor s: $(printf '%s\n' "${cpus[@]}" | median)"
    echo "claims growth KiB: $(printf '%s\n' "${growths[@]}" | median)   [${growths[*]}]"
    echo "standalone sum s: $standalone   [${sums[*]}]"
    echo "claims / sum: $(awk -v a="$wall" -v b="$standalone" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')"
    grep -E '^(error|section_|matched|skipped|complete|budget_peak|nodes_at_peak)' <<<"$first" | sed 's/^/  /'
  done
  [ "$setting" = loaded ] && stop_busy
done
