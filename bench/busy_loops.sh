# Busy loops beside a benchmark, for the "loaded" setting of the comparison
# scripts: sourced, not run. `start_busy N [LIST]` starts N shell loops that
# spin on a processor each (confined to the processors of the taskset list
# LIST when given) and waits a second for the scheduler to spread them;
# `settle_busy` goes before each timed run; `stop_busy` ends them (and is
# safe to call when none run, as from an EXIT trap).
busy=()

start_busy() {
  local _
  for _ in $(seq "$1"); do
    if [ -n "${2:-}" ]; then
      taskset -c "$2" bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do :; done' &
    fi
    busy+=($!)
  done
  sleep 1
}

# A program that has just ended leaves the loops where it pushed them: two
# share a processor for a while and another processor stays free, and the
# next program, if it starts at once, has that processor to itself. Timed
# that way, whichever program runs second wins by up to a third (the scan of
# 200,000 files beside eight loops: 0.32-0.45 s against 0.45-0.78 s, and
# equal with a pause). A second's pause lets the scheduler spread the loops
# one per processor again. No pause without loops.
settle_busy() {
  [ "${#busy[@]}" -eq 0 ] || sleep 1
}

stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
