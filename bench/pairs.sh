#!/usr/bin/env bash
# Times two builds of the scan benchmark and `du -s` on one tree in
# interleaved rounds (A, B, du, then du, B, A), each run a whole process
# under the same prefix command, and prints for each the median wall time
# (with the least and the most; of an even count, the lower of the middle
# two), the median processor time (user + system) and, for the scans, the
# files and issues every run found with its wall time: this machine's
# pace drifts by a fifth within seconds, so only runs taken side by side
# compare.
#
# Usage: bench/pairs.sh ROUNDS TREE A B [PREFIX...]
#   A, B     two scan_bench binaries (an earlier build, then this one)
#   PREFIX   what each run goes under: `taskset -c 0,1`, or
#            `bash -c 'ulimit -n 1024 && exec "$@"' bash`
# Example: bench/pairs.sh 9 /tmp/folders1m /tmp/old/scan_bench \
#            build/release/bench/scan_bench taskset -c 0-7
set -euo pipefail

[ $# -ge 4 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
rounds=$1 tree=$2 a=$3 b=$4
shift 4
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One run: "name wall_ms cpu_ms files issues" appended to the rounds.
run() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$scratch/time" "$@" >"$scratch/output" 2>/dev/null
  end=$(date +%s%N)
  printf '%s %d %d %s %s\n' "$name" $(((end - start) / 1000000)) \
    "$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$scratch/time")" \
    "$(sed -n 's/^files=//p' "$scratch/output")" "$(sed -n 's/^issues=//p' "$scratch/output")" >>"$scratch/rounds"
}

for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    run A "$@" "$a" "$tree"; run B "$@" "$b" "$tree"; run du "$@" du -s "$tree"
  else
    run du "$@" du -s "$tree"; run B "$@" "$b" "$tree"; run A "$@" "$a" "$tree"
  fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] }'; }
for name in A B du; do
  walls=$(awk -v n="$name" '$1 == n { print $2 }' "$scratch/rounds" | sort -n)
  printf '%s: wall %s ms (%s to %s), processor time %s ms' "$name" "$(median <<<"$walls")" \
    "$(head -1 <<<"$walls")" "$(tail -1 <<<"$walls")" \
    "$(awk -v n="$name" '$1 == n { print $3 }' "$scratch/rounds" | median)"
  [ "$name" = du ] || printf '; files/issues (wall ms) of each round:%s' \
    "$(awk -v n="$name" '$1 == n { printf " %s/%s (%d)", $4, $5, $2 }' "$scratch/rounds")"
  printf '\n'
done
