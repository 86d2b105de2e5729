# The varkel-hub service under Wine, for the Windows scripts: sourced, not
# run. The calls that start a program must run in the script's own shell.
#
#   service_stopped WINE_RUN SECONDS
#     Waits up to SECONDS for `sc query varkel-hub` to say STOPPED.
#   service_remove_quietly WINE_RUN VARKEL_HUB_EXE
#     Stops and removes the service when it is there (a run before that
#     failed); says nothing.

service_stopped() {
  local wine_run=$1 seconds=$2 _
  for _ in $(seq $((seconds * 5))); do
    "$wine_run" sc query varkel-hub 2>/dev/null | grep -q STOPPED && return 0
    sleep 0.2
  done
  return 1
}

service_remove_quietly() {
  [[ -f "$2" ]] || return 0
  "$1" "$2" service uninstall >/dev/null 2>&1 || true
}

# Wine ends its services (and the rest of the prefix's system programs)
# once no ordinary program runs in the prefix, as a system that shuts
# down; a Windows machine keeps them. While a session is open, one waiting
# program (cmd, reading a pipe) keeps them running.
#
#   wine_session_open WINE_RUN FIFO
#     Starts the waiting program, its input the new pipe FIFO.
#   wine_session_close
#     Ends it (the end of its input; stopped after 10 s) and waits for it.

wine_session_open() {
  rm -f "$2"
  mkfifo "$2"
  "$1" cmd <"$2" >/dev/null 2>&1 &
  wine_session_pid=$!
  exec {wine_session_fd}>"$2"
}

wine_session_close() {
  [[ -n "${wine_session_fd:-}" ]] || return 0
  exec {wine_session_fd}>&-
  local _
  for _ in $(seq 50); do
    kill -0 "$wine_session_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$wine_session_pid" 2>/dev/null || true
  wait "$wine_session_pid" 2>/dev/null || true
  wine_session_fd=
}
