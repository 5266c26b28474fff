#!/usr/bin/env bash
# Times what a hover over the treemap costs: the panel view model and the
# readable canvas layout of 256 tiles, 200 of them too small to read, on a
# 1,176 × 300 panel (see treemap_bench.cpp), 200 builds per run, in three
# settings: idle, one processor (`taskset -c 0`) and beside one busy loop
# per processor. Prints each run's figures and checks the target: under
# 4 ms, well inside one 60 Hz frame, for the median build in wall time and
# for the slowest build in the processor time it used. Nothing else lays
# this out for us, so the frame is the yardstick. The slowest build in wall
# time and the builds of 4 ms or more are printed too; on a busy machine
# they measure how long the scheduler kept the build from a processor.
#
# Usage: bench/treemap_compare.sh [--runs N] [--builds N] [--build DIR] [--only SETTING]
#   --runs    runs per setting (default 3)
#   --builds  builds per run (default 200)
#   --build   a build folder holding bench/treemap_bench (default: the
#             release preset's, <repo>/build/release, configured and built here)
#   --only    one setting: idle, one or loaded
# Run by hand on a quiet machine (check `uptime`), never in CI.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=3
builds=200
build=""
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --builds) builds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target treemap_bench >/dev/null)
  build="$repo/build/release"
fi
bench="$build/bench/treemap_bench"

# shellcheck source=bench/busy_loops.sh
source "$repo/bench/busy_loops.sh"
trap stop_busy EXIT

missed=0
run_setting() {
  local setting="$1"
  shift
  local run figures median slowest processor over
  for run in $(seq "$runs"); do
    settle_busy
    figures="$("$@" "$bench" --builds "$builds")"
    median=$(printf '%s\n' "$figures" | sed -n 's/^build_median_ms=//p')
    slowest=$(printf '%s\n' "$figures" | sed -n 's/^build_slowest_ms=//p')
    processor=$(printf '%s\n' "$figures" | sed -n 's/^build_cpu_slowest_ms=//p')
    over=$(printf '%s\n' "$figures" | sed -n 's/^builds_over_4_ms=//p')
    printf '%-28s run %s: median %s ms, slowest %s ms (%s of %s at 4 ms or more), slowest processor time %s ms\n' \
      "$setting" "$run" "$median" "$slowest" "$over" "$builds" "$processor"
    if ! awk -v m="$median" -v p="$processor" 'BEGIN { exit !(m < 4 && p < 4) }'; then
      echo "target missed: $setting, run $run (median $median ms, slowest processor time $processor ms)" >&2
      missed=1
    fi
  done
}

"$bench" --builds 1 | sed -n 's/^\(tiles\|too_small_tiles\|chart_height\|grouped_keys\|shown_tiles\)=/&/p'
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "$only" ] || [ "$only" = idle ]; then run_setting idle; fi
if [ -z "$only" ] || [ "$only" = one ]; then run_setting one taskset -c 0; fi
if [ -z "$only" ] || [ "$only" = loaded ]; then
  start_busy "$(nproc)"
  run_setting "loaded ($(nproc) busy loops)"
  stop_busy
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$missed"
