# Busy loops beside a benchmark, for the "loaded" setting of the comparison
# scripts: sourced, not run. `start_busy N` starts N shell loops that spin
# on a processor each and waits a second for the scheduler to spread them;
# `stop_busy` ends them (and is safe to call when none run, as from an EXIT
# trap).
busy=()

start_busy() {
  local _
  for _ in $(seq "$1"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
  sleep 1
}

stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
