# Sourced by the scripts that run the tool against varkel-emulator: starts
# the emulator on 127.0.0.1 with a port of the system's choosing (or a given
# one), and stops
# it again. The caller stops it on exit (stop_emulator in its trap).
emulator_pid=

# start_emulator EMULATOR DB DIR [PORT]: serves DB; the ready file and the
# log go to DIR. Sets $port, or ends the script when the emulator does not
# come up.
start_emulator() {
  local emulator="$1" db="$2" dir="$3" wanted="${4:-0}"
  "$emulator" --db "$db" --tcp "127.0.0.1:$wanted" --ready-file "$dir/ready" 2>"$dir/emulator.log" &
  emulator_pid=$!
  for _ in $(seq 100); do
    [[ -s "$dir/ready" ]] && break
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
  done
  port=$(sed -n 's/^port=//p' "$dir/ready" 2>/dev/null)
  [[ -n "$port" ]] || { echo "the emulator did not start"; cat "$dir/emulator.log"; exit 1; }
}

stop_emulator() {
  if [[ -n "$emulator_pid" ]]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
    emulator_pid=
  fi
}
