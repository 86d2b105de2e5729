# Starting and stopping varkel-emulator for the scripts, and waiting for a
# program's ready file (the emulator's or varkel-hub's): sourced, not run.
#
#   emulator_start PROGRAM DIR NAME [OPTION...]
#     Serves the database DIR/NAME.db (created when missing) on 127.0.0.1,
#     on any free port, with the OPTIONs added; its output goes to
#     DIR/NAME.log. Returns once the emulator has written its ready file
#     DIR/NAME.ready, with emulator_pid and emulator_port set. When it does
#     not start within 10 s it is stopped, its log is shown on standard
#     error and the call fails (status 1).
#   emulator_stop PID
#     Sends SIGTERM to an emulator started here and waits for it to end;
#     gives its exit status.
#   emulator_stop_all
#     Stops every emulator started here that has not been stopped; for a
#     script's exit trap.
#   await_ready PID READY_FILE
#     Waits at most 10 s for the program PID, started in the background
#     with --ready-file READY_FILE (varkel-emulator or varkel-hub), to write
#     it; sets ready_port to the port written there. Fails (status 1) when
#     the program ends first or writes no port.
#
# The calls must run in the script's own shell (not in $(...) or a pipe):
# only that shell can wait for its children.

emulator_pids=()

emulator_start() {
  local program=$1 dir=$2 name=$3
  shift 3
  local ready="$dir/$name.ready"
  rm -f "$ready"
  "$program" --db "$dir/$name.db" --tcp 127.0.0.1:0 --ready-file "$ready" "$@" >"$dir/$name.log" 2>&1 &
  emulator_pid=$!
  emulator_pids+=("$emulator_pid")
  emulator_port=
  if ! await_ready "$emulator_pid" "$ready"; then
    emulator_stop "$emulator_pid" || true
    {
      echo "varkel-emulator did not start; its output:"
      cat "$dir/$name.log"
    } >&2
    return 1
  fi
  emulator_port=$ready_port
}

emulator_stop() {
  local pid=$1 status=0 i found=
  # Only a child not yet waited for: another process may have its number now.
  for i in "${!emulator_pids[@]}"; do
    if [[ "${emulator_pids[$i]}" == "$pid" ]]; then
      unset 'emulator_pids[i]'
      found=1
    fi
  done
  [[ -n "$found" ]] || { echo "emulator_stop: $pid is no emulator started here" >&2; return 1; }
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  return "$status"
}

emulator_stop_all() {
  local pid
  for pid in "${emulator_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${emulator_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  emulator_pids=()
}

await_ready() {
  local pid=$1 file=$2 _
  ready_port=
  for _ in $(seq 200); do
    [[ -s "$file" ]] && break
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  [[ -s "$file" ]] && ready_port=$(sed -n 's/^port=//p' "$file")
  [[ -n "$ready_port" ]]
}
