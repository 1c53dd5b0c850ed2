# Sourced by the benchmarks that start ./run: stops the ./run started as $run_pid, its client first
# (./run then stops what it started), and clears run_pid.
stop_run() {
  [ -n "$run_pid" ] || return 0
  local client
  client=$(pgrep -P "$run_pid" -f 'build/velmora --late-options' || true)
  [ -n "$client" ] && kill "$client" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  run_pid=""
}
