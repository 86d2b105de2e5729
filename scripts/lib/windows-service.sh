# The varkel-hub service under Wine, for the Windows scripts: sourced, not
# run.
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
