#!/usr/bin/env bash
# Times the engine's scanner against `du -s` on one warm synthetic tree, as
# whole processes run side by side, in seven settings: all processors idle;
# eight of them (`taskset`), on a machine of more; two processors; one
# processor; all processors with as many busy loops running beside them as
# there are processors; all processors under a limit of 1,024 open files
# (`ulimit -n`, soft and hard, as a desktop session or a service may set
# it); and all processors in a control group whose quota is one processor,
# as a container runtime sets it (where the machine lets this script make
# one: root, and a processor controller of control groups v2 or v1). Each
# setting runs N pairs (ours, then du) and
# reports the medians of the wall time and of the processor time (user +
# system) of each, their ratios, our peak memory, how many processors the
# setting gives and how many our scan kept busy on average (its processor
# time over its wall time). It also checks that our allocated total equals
# the sum, over the distinct regular files, of their allocated blocks times
# 512, and that every run of ours, in every setting, found the same entries,
# files, bytes and issues as an unlimited run.
#
# With `gdu` installed (Debian package `gdu`, a parallel walker; for the
# benchmark only), `gdu -npc` runs in each round too. With --cold the
# caches are dropped before every timed run (root only), so each program
# reads the tree from the disk.
#
# Usage: bench/compare.sh [--files N | --tree DIR] [--pairs N] [--work DIR]
#                         [--build DIR] [--only SETTING] [--baseline BIN] [--cold]
#                         [--cpus LIST]
#   --files     files in the synthetic tree (default 200000)
#   --tree      an existing tree instead (the tree of make_folders.py, or a
#               real one such as /usr); its targets: no slower than gdu and
#               du idle, at most 0.8 x du on two processors, no slower than
#               du on one or beside the busy loops, and idle no slower than
#               the same scan on one processor
#   --pairs     pairs per setting; the medians count (default 7)
#   --work      where the tree is built and kept between runs
#               (default ${TMPDIR:-/tmp}/morvane-scan-bench)
#   --build     a build folder holding bench/scan_bench (default: the release
#               preset's, <repo>/build/release, configured and built here)
#   --only      one setting: idle, pinned, two, one, loaded, limited or quota
#   --cpus      the processors every run is confined to (a taskset list such
#               as 0-7; default: all online ones). Idle then means all of them,
#               pinned the first eight, two and one the first two and the
#               first, and the busy loops run one on each of them; the pinned
#               setting runs only when the list holds more than eight
#   --baseline  another scan_bench binary whose peak memory is reported
#               beside ours (for example one built from an earlier commit)
#   --cold      drop the caches before each run (idle and one only)
# Targets against gdu (idle and pinned, warm): at most 0.8 x its wall time on
# the synthetic tree, no slower than it on a given one. Under the limit of
# open files and under the quota: no slower than du under the same.
# Run by hand on a quiet machine (check `uptime`), never in CI. Installs GNU
# time with apt-get when it is missing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files=200000
pairs=7
work="${TMPDIR:-/tmp}/morvane-scan-bench"
build=""
only=""
baseline=""
cold=0
given=""
cpus=""

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --tree) given="$2"; shift 2 ;;
    --pairs) pairs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --cold) cold=1; shift ;;
    --cpus) cpus="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# GNU time gives each process's user and system time and peak memory.
if [ ! -x /usr/bin/time ] || ! command -v taskset >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends time util-linux
fi

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target scan_bench >/dev/null)
  build="$repo/build/release"
fi
bench="$build/bench/scan_bench"

# The processors of the runs, one number a line, in the list's order.
expand_cpus() {
  local part from to
  for part in ${1//,/ }; do
    if [[ "$part" == *-* ]]; then
      from=${part%-*}; to=${part#*-}
      seq "$from" "$to"
    else
      echo "$part"
    fi
  done
}
[ -n "$cpus" ] || cpus="0-$(($(nproc --all) - 1))"
mapfile -t cpu_list < <(expand_cpus "$cpus")
cores=${#cpu_list[@]}
join_cpus() { local IFS=,; echo "$*"; }
all_cpus=$(join_cpus "${cpu_list[@]}")
two_cpus=$(join_cpus "${cpu_list[@]:0:2}")
one_cpu=${cpu_list[0]}
pinned_cpus=$(join_cpus "${cpu_list[@]:0:8}")

if [ -n "$given" ]; then
  tree="$(cd "$given" && pwd)"
  files="$(find "$tree" -type f | wc -l)"
else
  mkdir -p "$work"
  tree="$work/tree-$files"
  if [ ! -d "$tree" ]; then
    python3 "$repo/bench/make_tree.py" --files "$files" "$tree"
  fi
fi

scratch="$(mktemp -d)"
# shellcheck source=bench/busy_loops.sh
. "$repo/bench/busy_loops.sh"
quota_group=""
remove_quota_group() {
  if [ -n "$quota_group" ]; then
    # Its processes have ended; the group goes with the script.
    rmdir "$quota_group" 2>/dev/null || true
    quota_group=""
  fi
}
trap 'stop_busy; remove_quota_group; rm -rf "$scratch"' EXIT

# Makes a control group whose processor quota is one processor (100 ms in
# every 100 ms) for the quota setting, in the version 2 hierarchy when its
# processor controller is there, else in version 1's; answers false where
# the machine allows neither.
make_quota_group() {
  local base name="morvane-bench-$$"
  base=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)
  if [ -n "$base" ] && grep -qw cpu "$base/cgroup.controllers" 2>/dev/null; then
    grep -qw cpu "$base/cgroup.subtree_control" || echo +cpu >"$base/cgroup.subtree_control" 2>/dev/null || true
    if mkdir "$base/$name" 2>/dev/null; then
      quota_group="$base/$name"
      echo "100000 100000" >"$quota_group/cpu.max" 2>/dev/null && return 0
      remove_quota_group
    fi
  fi
  base=$(awk '$3 == "cgroup" && $4 ~ /(^|,)cpu(,|$)/ { print $2; exit }' /proc/self/mounts)
  if [ -n "$base" ] && mkdir "$base/$name" 2>/dev/null; then
    quota_group="$base/$name"
    { echo 100000 >"$quota_group/cpu.cfs_period_us" && echo 100000 >"$quota_group/cpu.cfs_quota_us"; } 2>/dev/null && return 0
    remove_quota_group
  fi
  return 1
}

# One timed run of a command: "wall_seconds cpu_seconds peak_kib", the wall
# time taken from outside so that the process pays for its own start.
timed() {
  local start end
  settle_busy
  if [ "$cold" = 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$scratch/time" "$@" >"$scratch/output"
  end=$(date +%s%N)
  awk -v ns="$((end - start))" '{ printf "%.4f %.4f %d\n", ns / 1e9, $1 + $2, $3 }' "$scratch/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "$cold" = 1 ] && ! { [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
  echo "--cold needs root (it writes /proc/sys/vm/drop_caches)" >&2
  exit 2
fi
gdu_bin="$(command -v gdu || true)"

# Warm the cache: every program then reads the same cached metadata. Our
# first run is the one every other run must agree with.
taskset -c "$all_cpus" du -s "$tree" >/dev/null
figures="$(taskset -c "$all_cpus" "$bench" "$tree")"
value() { printf '%s\n' "$figures" | sed -n "s/^$1=//p"; }
whole() { grep -E '^(entries|files|allocated_bytes|issues)=' "$1"; }
printf '%s\n' "$figures" | grep -E '^(entries|files|allocated_bytes|issues)=' >"$scratch/reference"
partial_runs=0

# The processor time the host of a virtual machine took from it (the steal
# field of /proc/stat), which makes every program of the runs slower at
# once: the runs' share of it is printed at the end.
stolen() { awk '/^cpu / { print $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
read -r steal_before total_before <<<"$(stolen)"

printf '%s\n' "tree: $tree ($files files), $pairs pairs per setting, $cores of the machine's $(nproc --all) processors (taskset -c $all_cpus), $([ "$cold" = 1 ] && echo cold || echo warm) cache, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "| setting | processors | ours wall s | du wall s | wall ours/du | ours cpu s | du cpu s | cpu ours/du | ours busy processors | ours peak KiB | gdu wall s | wall ours/gdu |"
printf '%s\n' "|---|---|---|---|---|---|---|---|---|---|---|---|"

status=0
run_setting() {
  local name="$1"; shift
  local targets=("$1" "$2" "$3"); shift 3
  local given_cpus="$1"; shift
  local processors
  processors=$(expand_cpus "$given_cpus" | wc -l)
  local i
  : >"$scratch/ours"; : >"$scratch/du"; : >"$scratch/gdu"
  for i in $(seq "$pairs"); do
    timed "$@" "$bench" "$tree" >>"$scratch/ours"
    if ! whole "$scratch/output" | cmp -s - "$scratch/reference"; then
      echo "run $i of setting $name found other figures: $(whole "$scratch/output" | tr '\n' ' ')" >&2
      partial_runs=$((partial_runs + 1))
    fi
    timed "$@" du -s "$tree" >>"$scratch/du"
    [ -z "$gdu_bin" ] || timed "$@" "$gdu_bin" -npc "$tree" >>"$scratch/gdu"
  done
  local ow dw oc dc om
  ow=$(cut -d' ' -f1 "$scratch/ours" | median)
  dw=$(cut -d' ' -f1 "$scratch/du" | median)
  oc=$(cut -d' ' -f2 "$scratch/ours" | median)
  dc=$(cut -d' ' -f2 "$scratch/du" | median)
  om=$(cut -d' ' -f3 "$scratch/ours" | sort -n | tail -1)
  gw=0
  [ -z "$gdu_bin" ] || gw=$(cut -d' ' -f1 "$scratch/gdu" | median)
  printf '%s\n' "$ow" >"$scratch/wall-${targets[2]:-$name}"
  awk -v n="$name" -v p="$processors" -v ow="$ow" -v dw="$dw" -v oc="$oc" -v dc="$dc" -v om="$om" -v gw="$gw" \
    'BEGIN { printf "| %s | %d | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.1f | %d | %s | %s |\n", n, p, ow, dw, ow / dw, oc, dc, oc / dc,
             (ow > 0 ? oc / ow : 0), om, (gw > 0 ? sprintf("%.3f", gw) : "-"), (gw > 0 ? sprintf("%.2f", ow / gw) : "-") }'
  # The targets: wall time at most `du_share` x du's and `gdu_share` x gdu's
  # (none when empty), processor time at most 1.5 x du's on idle processors.
  local du_share="${targets[0]}" gdu_share="${targets[1]}"
  if ! awk -v a="$ow" -v b="$dw" -v r="$du_share" 'BEGIN { exit !(a <= r * b) }'; then
    echo "target missed: more than $du_share x the wall time of du -s ($name)" >&2
    status=1
  fi
  if [ -n "$gdu_share" ] && [ "$gw" != 0 ] && ! awk -v a="$ow" -v b="$gw" -v r="$gdu_share" 'BEGIN { exit !(a <= r * b) }'; then
    echo "target missed: more than $gdu_share x the wall time of gdu -npc ($name)" >&2
    status=1
  fi
  if [ "${targets[2]}" = idle ] && [ "$cold" = 0 ] && ! awk -v a="$oc" -v b="$dc" 'BEGIN { exit !(a <= 1.5 * b) }'; then
    echo "target missed: more than 1.5 x the processor time of du -s ($name)" >&2
    status=1
  fi
}

want() { [ -z "$only" ] || [ "$only" = "$1" ]; }

# The targets of each setting (wall time against du's, then gdu's), the
# setting's short name, then the processors it runs on.
if [ "$cold" = 1 ]; then
  want idle && run_setting "idle, $cores processors" 0.6 1.5 idle "$all_cpus" taskset -c "$all_cpus"
  want one && run_setting "1 processor (taskset -c $one_cpu)" 1.0 "" one "$one_cpu" taskset -c "$one_cpu"
else
  # Against du: idle, two processors, one processor; against gdu: idle and
  # pinned.
  if [ -n "$given" ]; then targets="1.0 0.8 1.0 1.0"; else targets="0.7 0.9 1.0 0.8"; fi
  read -r idle_du two_du one_du idle_gdu <<<"$targets"
  want idle && run_setting "idle, $cores processors" "$idle_du" "$idle_gdu" idle "$all_cpus" taskset -c "$all_cpus"
  if [ "$cores" -gt 8 ] && want pinned; then
    run_setting "8 processors (taskset -c $pinned_cpus)" "$idle_du" "$idle_gdu" pinned "$pinned_cpus" taskset -c "$pinned_cpus"
  fi
  want two && run_setting "2 processors (taskset -c $two_cpus)" "$two_du" "" two "$two_cpus" taskset -c "$two_cpus"
  want one && run_setting "1 processor (taskset -c $one_cpu)" "$one_du" "" one "$one_cpu" taskset -c "$one_cpu"
  if want loaded; then
    start_busy "$cores" "$all_cpus"
    run_setting "$cores processors, $cores busy loops beside" 1.0 "" loaded "$all_cpus" taskset -c "$all_cpus"
    stop_busy
  fi
  # No program may raise a hard limit: our scan must be whole within it.
  want limited && run_setting "$cores processors, at most 1,024 open files" 1.0 "" limited "$all_cpus" \
    taskset -c "$all_cpus" bash -c 'ulimit -n 1024 && exec "$@"' bash
  if want quota; then
    if make_quota_group; then
      # Each program moves itself into the group, then becomes the program.
      run_setting "$cores processors, a quota of one ($quota_group)" 1.0 "" quota "$one_cpu" \
        taskset -c "$all_cpus" sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$quota_group"
      remove_quota_group
    else
      echo "no quota setting: this machine lets this script make no control group with a processor quota" >&2
    fi
  fi
fi
# The idle processors must never make the scan slower than one alone.
if [ -f "$scratch/wall-idle" ] && [ -f "$scratch/wall-one" ] &&
  ! awk -v a="$(cat "$scratch/wall-idle")" -v b="$(cat "$scratch/wall-one")" 'BEGIN { exit !(a <= b) }'; then
  echo "target missed: slower on $cores idle processors than on one" >&2
  status=1
fi
read -r steal_after total_after <<<"$(stolen)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); processor time taken by the host meanwhile: $(awk -v s="$((steal_after - steal_before))" -v t="$((total_after - total_before))" 'BEGIN { printf "%.1f %%", (t > 0 ? 100 * s / t : 0) }')"

if [ -n "$baseline" ]; then
  : >"$scratch/base"
  for _ in $(seq 3); do timed taskset -c "$all_cpus" "$baseline" "$tree" >>"$scratch/base"; done
  echo "baseline peak memory: $(cut -d' ' -f3 "$scratch/base" | sort -n | tail -1) KiB ($baseline)"
fi

if [ "$partial_runs" -gt 0 ]; then
  echo "$partial_runs of our runs found other figures than the unlimited run" >&2
  status=1
else
  echo "every run of ours found the unlimited run's figures: $(tr '\n' ' ' <"$scratch/reference")"
fi
expected=$(find "$tree" -type f -printf '%D %i %b\n' | sort -u | awk '{ s += $3 * 512 } END { printf "%.0f", s }')
allocated=$(value allocated_bytes)
if [ "$allocated" = "$expected" ]; then
  echo "allocated total: $allocated bytes, equal to the distinct files' blocks x 512 ($(value entries) entries)"
else
  echo "allocated total: $allocated bytes, but the distinct files' blocks x 512 are $expected" >&2
  status=1
fi
exit $status
