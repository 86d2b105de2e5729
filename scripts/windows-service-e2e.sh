#!/usr/bin/env bash
# varkel-hub.exe as a Windows service under wine64: from a copy of an
# unpacked package in a folder whose path holds spaces,
# `service install` (default settings: %ProgramData%\varkel\hub.json), `sc
# start`, an API call against the Linux varkel-emulator, `sc stop` while a
# slow upload runs (the upload must finish within the grace, as on SIGTERM),
# a restart of Wine's services (the service starts with the system and the
# job is still known), `service uninstall`; the settings and state stay.
# Uses the prefix of cmake/wine-run.sh, and restarts its wineserver.
# Usage: [KEEP_SCRATCH=1] scripts/windows-service-e2e.sh LINUX_BUILD_DIR WINDOWS_DIR
#   WINDOWS_DIR holds varkel-hub.exe, varkel.exe, the two DLLs and
#   posnet_pl.lng: an unpacked package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "$1" && pwd)"
windows_dir="$(cd "$2" && pwd)"
wine_run="$root/cmake/wine-run.sh"
emulator="$linux_build/bin/varkel-emulator"
# The prefix and wineserver that cmake/wine-run.sh gives the hub.
source "$root/cmake/wine-env.sh"
wine_for "$windows_dir/varkel-hub.exe"
prefix=$wine_prefix
wineserver=$wine_server
state="$prefix/drive_c/ProgramData/varkel"

source "$root/scripts/lib/checks.sh"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/windows-service.sh"

scratch=$(mktemp -d)
# The programs where a shop puts them: the SCM's command line quotes them.
programs="$scratch/Program Files/Varkel"
cleanup() {
  service_remove_quietly "$wine_run" "$programs/varkel-hub.exe"
  wine_session_close
  emulator_stop_all
  if [[ -n "${KEEP_SCRATCH:-}" ]]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT


mkdir -p "$programs"
cp "$windows_dir"/* "$programs/"
"$wine_run" "$programs/varkel-hub.exe" --version >/dev/null 2>&1 || true  # makes the prefix
wine_session_open "$wine_run" "$scratch/session"
service_remove_quietly "$wine_run" "$programs/varkel-hub.exe"
rm -rf "$state"

# One register: a slow one, whose second upload line takes 4 s.
"$emulator" add-plu --db "$scratch/register.db" --plu 1 --name "Chleb" --price 4.20
emulator_start "$emulator" "$scratch" register --fault "PLUIns:2:delay=4000"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
api="http://127.0.0.1:$port/api/v1"
mkdir -p "$state"
cat >"$state/hub.json" <<JSON
{"listen": "127.0.0.1:$port", "work_dir": "work", "shutdown_grace_seconds": 30,
 "registers": [{"id": "till-1", "model": "neo", "link": "LAN", "host": "127.0.0.1",
                "tcp_port": $emulator_port, "timeout": 10000}]}
JSON

check "service run refuses outside the SCM" \
  bash -c '! "$1" "$2" service run >"$3" 2>&1 && grep -q "only the Service Control Manager" "$3"' _ \
  "$wine_run" "$programs/varkel-hub.exe" "$scratch/run.out"
check "service install" "$wine_run" "$programs/varkel-hub.exe" service install
check "a second install refuses" \
  bash -c '! "$1" "$2" service install >"$3" 2>&1 && grep -q "installed already" "$3"' _ \
  "$wine_run" "$programs/varkel-hub.exe" "$scratch/again.out"
check "sc start" quietly "$wine_run" sc start varkel-hub

answers() {  # answers WHAT: the hub answers its health within 60 s
  local _
  for _ in $(seq 600); do
    curl -sf "$api/health" >/dev/null && return 0
    sleep 0.1
  done
  echo "no answer ($1); the log:"
  cat "$state/varkel-hub.log" 2>/dev/null || true
  return 1
}
check "the service answers" answers "after sc start"
check "a price list through the service" \
  bash -c 'curl -s "$1/registers/till-1/goods?wait=60" | grep -q "\"state\": *\"succeeded\""' _ "$api"

# An upload that is still running when the SCM's stop comes.
goods='{"goods": [{"plu": 1, "name": "Chleb żytni", "price": "4.20", "vat": 1},
                  {"plu": 2, "name": "Masło", "price": "7.99", "vat": 1}]}'
job=$(curl -s -X POST -H 'Content-Type: application/json' --data-binary "$goods" "$api/registers/till-1/goods" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
for _ in $(seq 100); do
  curl -s "$api/jobs/$job" | grep -q '"state": *"running"' && break
  sleep 0.1
done
check "sc stop" quietly "$wine_run" sc stop varkel-hub
check "the service stopped" service_stopped "$wine_run" 60
check "it said why it stopped" grep -q 'stopping (SERVICE_CONTROL_STOP)' "$state/varkel-hub.log"
check "the running upload finished within the grace" \
  grep -q "job=$job .*state=succeeded" "$state/varkel-hub.log"
check "it stopped in order" grep -q 'msg=stopped' "$state/varkel-hub.log"

# Wine's services restart, as at a reboot: the service starts by itself,
# and the upload's outcome is still known.
wine_session_close
WINEPREFIX="$prefix" "$wineserver" -k || true
WINEPREFIX="$prefix" timeout 60 "$wineserver" -w || true
wine_session_open "$wine_run" "$scratch/session"
check "the service came back with Wine's services" answers "after the restart"
check "the upload's outcome outlived the restart" \
  bash -c 'curl -s "$1/jobs/$2" | grep -q "\"state\": *\"succeeded\""' _ "$api" "$job"

check "service uninstall" "$wine_run" "$programs/varkel-hub.exe" service uninstall
check "the service is gone" bash -c '! "$1" sc query varkel-hub >/dev/null 2>&1' _ "$wine_run"
check "nothing answers" bash -c '! curl -sf "$1/health" >/dev/null' _ "$api"
check "the settings stay" test -f "$state/hub.json"
check "the log stays" test -f "$state/varkel-hub.log"
check "uninstalling again says it is not installed" \
  bash -c '! "$1" "$2" service uninstall >"$3" 2>&1 && grep -q "not installed" "$3"' _ \
  "$wine_run" "$programs/varkel-hub.exe" "$scratch/gone.out"
checks_done windows-service-e2e
