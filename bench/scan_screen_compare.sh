#!/usr/bin/env bash
# Times a scan with the scanning screen on a display against the windowless
# scan and `du -s`, on one warm synthetic tree: the application's store and
# shell window under xvfb-run (scan_screen_bench), then scan_bench, then
# `du -s`, interleaved, N rounds. Prints the medians of the wall time (taken
# from outside, so every process pays for its own start), of the processor
# time (user + system) and of the application's own figures (the press to
# the terminal state, main-thread time per batch, the longest gap between
# repaints of the scanning view), the ratios of those medians app/scan_bench,
# and the median of each round's own ratio of the two scans, which the
# target is checked on. Checks first that the three agree on the tree's
# allocated total.
#
# Usage: bench/scan_screen_compare.sh [--files N] [--pairs N] [--work DIR]
#                                     [--build DIR] [--setting SETTING]
#   --files  files in the synthetic tree (default 200000)
#   --pairs  rounds; the medians count (default 7)
#   --work   where the tree is built and kept between runs (default
#            ${TMPDIR:-/tmp}/morvane-scan-bench, the one bench/compare.sh
#            keeps)
#   --build  a build folder holding bench/scan_screen_bench and
#            bench/scan_bench (default: the release preset's,
#            <repo>/build/release, configured and built here)
#   --setting  where the three run, as in bench/compare.sh: idle (all
#            processors, the default), two (`taskset -c 0,1`), one
#            (`taskset -c 0`) or loaded (one busy loop per processor
#            beside them); the X server shares the setting with the app
# Run by hand on a quiet machine (check `uptime`), never in CI. Installs GNU
# time and xvfb with apt-get when they are missing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=200000
pairs=7
work="${TMPDIR:-/tmp}/morvane-scan-bench"
build=""
setting=idle

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --pairs) pairs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --setting) setting="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# GNU time gives each process's user and system time; xvfb-run gives the
# application a display of its own.
if [ ! -x /usr/bin/time ] || ! command -v xvfb-run >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends time xvfb xauth
fi

case "$setting" in
  idle | loaded) pinned=() ;;
  two) pinned=(taskset -c 0,1) ;;
  one) pinned=(taskset -c 0) ;;
  *) echo "unknown setting: $setting (idle, two, one or loaded)" >&2; exit 2 ;;
esac

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target scan_screen_bench scan_bench >/dev/null)
  build="$repo/build/release"
fi
app="$build/bench/scan_screen_bench"
bench="$build/bench/scan_bench"

mkdir -p "$work"
tree="$work/tree-$files"
if [ ! -d "$tree" ]; then
  python3 "$repo/bench/make_tree.py" --files "$files" "$tree"
fi

scratch="$(mktemp -d)"
# shellcheck source=bench/busy_loops.sh
. "$repo/bench/busy_loops.sh"
trap 'stop_busy; rm -rf "$scratch"' EXIT

# The application on a virtual screen larger than its window. The process
# figures include xvfb-run, the X server's start and its drawing; the
# application's own `seconds` (the press to the terminal state) leave the
# starts out.
on_screen=("${pinned[@]}" xvfb-run -a -s "-screen 0 1920x1200x24")

# One timed run: "wall_seconds cpu_seconds" on the first line (the wall time
# taken from outside), the program's key=value lines after it in "$scratch/out".
timed() {
  local start end
  settle_busy
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$scratch/time" "$@" >"$scratch/out"
  end=$(date +%s%N)
  awk -v ns="$((end - start))" '{ printf "%.4f %.4f\n", ns / 1e9, $1 + $2 }' "$scratch/time"
}
value() { sed -n "s/^$1=//p" "$scratch/out"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$2" "$scratch/$1" | median; }

# Warm the cache, and check that the three agree on the allocated total.
du -s "$tree" >/dev/null
"$bench" "$tree" >"$scratch/out"
bench_allocated=$(value allocated_bytes)
bench_entries=$(value entries)
"${on_screen[@]}" "$app" "$tree" >"$scratch/out"
app_allocated=$(value allocated_bytes)
app_entries=$(value entries)
status=0
if [ "$app_allocated" != "$bench_allocated" ] || [ "$app_entries" != "$bench_entries" ]; then
  echo "totals differ: app $app_entries entries, $app_allocated bytes; scan_bench $bench_entries entries, $bench_allocated bytes" >&2
  exit 1
fi
# The scan counts each distinct file's allocated blocks once; `du -s` counts
# the folders' own blocks too, so it is compared through `find`.
expected=$(find "$tree" -type f -printf '%D %i %b\n' | sort -u | awk '{ s += $3 * 512 } END { printf "%.0f", s }')
if [ "$app_allocated" != "$expected" ]; then
  echo "allocated total: $app_allocated bytes, but the distinct files' blocks x 512 are $expected" >&2
  exit 1
fi
echo "totals: $app_entries entries, $app_allocated bytes allocated (app = scan_bench = the distinct files' blocks x 512; du -s with the folders: $(du -s -B1 "$tree" | cut -f1))"

printf '%s\n' "tree: $tree ($files files), $pairs rounds, setting $setting, $(nproc) processors, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$setting" = loaded ]; then
  start_busy "$(nproc)"
fi

# app: wall cpu seconds engine_seconds main_cpu main_ms_per_batch max_gap_ms batches polls first_paint
: >"$scratch/app"; : >"$scratch/bench"; : >"$scratch/du"
for _ in $(seq "$pairs"); do
  line=$(timed "${on_screen[@]}" "$app" "$tree")
  echo "$line $(value seconds) $(value engine_seconds) $(value main_cpu_seconds) $(value main_cpu_ms_per_batch) $(value max_paint_gap_ms) $(value batches) $(value polls) $(value first_paint_seconds)" >>"$scratch/app"
  line=$(timed "${pinned[@]}" "$bench" "$tree")
  echo "$line $(value seconds)" >>"$scratch/bench"
  timed "${pinned[@]}" du -s "$tree" >>"$scratch/du"
done
stop_busy

aw=$(col app 1); ac=$(col app 2); as=$(col app 3); ae=$(col app 4); am=$(col app 5); ab=$(col app 6)
ag=$(col app 7); an=$(col app 8); ap=$(col app 9); af=$(col app 10)
gmax=$(cut -d' ' -f7 "$scratch/app" | sort -g | tail -1)
bw=$(col bench 1); bc=$(col bench 2); bs=$(col bench 3)
dw=$(col du 1); dc=$(col du 2)

printf '%s\n' "| program | wall s (process) | cpu s | scan s (inside) |"
printf '%s\n' "|---|---|---|---|"
printf '| app under xvfb-run | %.3f | %.3f | %.3f |\n' "$aw" "$ac" "$as"
printf '| scan_bench | %.3f | %.3f | %.3f |\n' "$bw" "$bc" "$bs"
printf '| du -s | %.3f | %.3f | |\n' "$dw" "$dc"
awk -v as="$as" -v bs="$bs" -v ac="$ac" -v bc="$bc" -v aw="$aw" -v bw="$bw" \
  'BEGIN { printf "app/scan_bench: scan %.3f, process wall %.3f, cpu %.3f\n", as / bs, aw / bw, ac / bc }'
# The machine's pace drifts over seconds (scan_bench alone: 0.32 to 0.48 s
# within one run of rounds on one processor), and an app round takes four
# times as long as a scan_bench round, so the two medians above can come
# from different moments. Each round's app and scan_bench ran one after the
# other: the median of the rounds' own ratios compares them at one moment.
paired=$(paste -d' ' <(cut -d' ' -f3 "$scratch/app") <(cut -d' ' -f3 "$scratch/bench") |
  awk '{ printf "%.6f\n", $1 / $2 }' | median)
printf 'app/scan_bench round by round (the median of the rounds'"'"' own scan ratios): %.3f\n' "$paired"
printf 'app: engine terminal poll at %.3f s, %d batches applied, %d engine calls, main thread %.3f s (%.3f ms per batch), first repaint at %.3f s, longest gap between repaints %.1f ms (median; %.1f ms at most)\n' \
  "$ae" "$an" "$ap" "$am" "$ab" "$af" "$ag" "$gmax"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The target: the scan with its screen within 5 % of the windowless one,
# round by round.
if ! awk -v r="$paired" 'BEGIN { exit !(r <= 1.05) }'; then
  echo "target missed: the scan on screen takes more than 1.05 x scan_bench's, round by round" >&2
  status=1
fi
exit $status
