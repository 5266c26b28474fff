#!/usr/bin/env bash
# The treemap map against its yardstick: the squarified layout of 100,000
# values (a heavy-tailed list from a fixed seed, largest first, and 100,000
# equal values) on 1,176 × 300, median and slowest of 20 runs, beside
# `treemapSquarify` of d3-hierarchy with ratio 1 under Node.js on the very
# same values (the values the benchmark writes); then a hover over the drawn
# 256-tile map, rebuilt and repainted, median and slowest of 200, against a
# 60 Hz frame (16.7 ms).
#
# Installs the yardstick (Debian's nodejs and node-d3-hierarchy) when it is
# missing; nothing else installs it.
#
# Usage: bench/treemap_map_compare.sh [--build DIR]
#   --build  a build folder holding bench/treemap_map_bench (default: the
#            release preset's, <repo>/build/release, configured and built here)
# Run by hand on a quiet machine (check `uptime`), never in CI.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target treemap_map_bench >/dev/null)
  build="$repo/build/release"
fi
bench="$build/bench/treemap_map_bench"

if ! command -v node >/dev/null || [ ! -d /usr/share/nodejs/d3-hierarchy ]; then
  apt-get install -y --no-install-recommends nodejs node-d3-hierarchy >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== ours"
"$bench" squarify --runs 20 --values-out "$work/values"

echo "== d3-hierarchy treemapSquarify, ratio 1"
cat >"$work/yardstick.js" <<'JS'
const fs = require('fs');
const d3 = require('d3-hierarchy');
for (const name of ['heavy', 'equal']) {
  const values = fs.readFileSync(process.argv[2] + '-' + name + '.txt', 'utf8')
    .split('\n').filter((line) => line.length > 0).map(Number);
  const times = [];
  let checksum = 0;
  for (let run = 0; run < 20; run += 1) {
    const start = process.hrtime.bigint();
    // The values stay in the order given, as ours do: no sort.
    const root = d3.hierarchy({ children: values.map((value) => ({ value })) }).sum((d) => d.value || 0);
    d3.treemap().tile(d3.treemapSquarify.ratio(1)).size([1176, 300]).round(false)(root);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    checksum += root.children.length;
  }
  times.sort((a, b) => a - b);
  const median = (times[9] + times[10]) / 2;
  console.log(`${name}_values=${values.length}`);
  console.log(`${name}_median_ms=${median.toFixed(3)}`);
  console.log(`${name}_slowest_ms=${times[19].toFixed(3)}`);
  console.log(`${name}_checksum=${checksum}`);
}
JS
NODE_PATH=/usr/share/nodejs node "$work/yardstick.js" "$work/values"

echo "== hover over the map"
QT_QPA_PLATFORM=offscreen "$bench" hover --runs 200
