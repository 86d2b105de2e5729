#!/usr/bin/env bash
# varkel-hub.exe end to end: the hub from an unpacked ZIP (32-bit or 64-bit),
# under Wine on a Polish system, serves a Linux varkel-emulator on 127.0.0.1
# and runs varkel.exe from beside it. Its settings file and its work folder
# are in a folder named with Polish letters. It takes a goods upload as JSON (a Polish
# name in UTF-8) and gives the price list back; the Linux hub does the same
# on a register seeded the same way, and both answers must match: the jobs
# as JSON with their ids and times masked, and the price lists' exchange
# files byte for byte. Last the Windows hub is stopped its own way (SIGINT,
# which Wine hands it as Ctrl+C) and must finish and exit 0.
# Usage: [KEEP_SCRATCH=1] scripts/windows-hub-e2e.sh LINUX_BUILD_DIR WINDOWS_DIR
#   WINDOWS_DIR holds varkel-hub.exe, varkel.exe, the two DLLs and
#   posnet_pl.lng: an unpacked package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "$1" && pwd)"
windows_dir="$(cd "$2" && pwd)"
wine_run="$root/cmake/wine-run.sh"
emulator="$linux_build/bin/varkel-emulator"

source "$root/scripts/lib/emulator.sh"
source "$root/cmake/wine-env.sh"
wine_for "$windows_dir/varkel-hub.exe"

scratch=$(mktemp -d)
hub_pids=()
cleanup() {
  local pid
  for pid in "${hub_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${hub_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  emulator_stop_all
  if [[ -n "${KEEP_SCRATCH:-}" ]]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

failed=0
check() {  # check WHAT COMMAND...: counts a failure instead of stopping
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

# A path of this machine as a Windows program under Wine sees it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The folder of each hub's settings file; its work folder, which the hub
# makes, is inside it.
polish="Zażółć gęślą jaźń"

# Starts the hub of kind $1 (linux or windows) for a fresh register in
# $scratch/$1; sets hub_pid and hub_port.
start_hub() {
  local kind=$1 dir="$scratch/$1"
  mkdir -p "$dir/$polish"
  "$emulator" add-plu --db "$dir/register.db" --plu 1 --name "Chleb" --price 4.20
  emulator_start "$emulator" "$dir" register
  local settings="$dir/$polish/hub.json" lng="" ready="$dir/hub.ready" work="$dir/$polish/praca"
  [[ "$kind" == linux ]] && lng="\"posnet_lng\": \"$root/data/posnet_pl.lng\","
  # In JSON a Windows path's backslashes are doubled.
  [[ "$kind" == windows ]] && work=$(windows_path "$work" | sed 's/\\/\\\\/g')
  cat >"$settings" <<EOF
{"listen": "127.0.0.1:0", $lng "work_dir": "$work",
 "registers": [{"id": "till-1", "model": "neo", "link": "LAN", "host": "127.0.0.1",
                "tcp_port": $emulator_port, "timeout": 3000}]}
EOF
  if [[ "$kind" == linux ]]; then
    "$linux_build/bin/varkel-hub" --settings "$settings" --ready-file "$ready" >"$dir/hub.log" 2>&1 &
  else
    "$wine_run" "$windows_dir/varkel-hub.exe" --settings "$(windows_path "$settings")" \
      --ready-file "$(windows_path "$ready")" >"$dir/hub.log" 2>&1 </dev/null &
  fi
  hub_pid=$!
  hub_pids+=("$hub_pid")
  # Wine starts slowly the first time.
  local _
  for _ in $(seq 600); do
    [[ -s "$ready" ]] && break
    kill -0 "$hub_pid" 2>/dev/null || break
    sleep 0.1
  done
  hub_port=
  # A Windows program's text file ends its lines with CR LF.
  [[ -s "$ready" ]] && hub_port=$(sed -n 's/^port=//p' "$ready" | tr -d '\r')
  if [[ -z "$hub_port" ]]; then
    echo "the $kind hub did not start; its output:"
    cat "$dir/hub.log"
    exit 1
  fi
}

# The job JSON with what differs from run to run masked: ids, times, the
# places that name the job.
masked() {
  python3 -c '
import json, sys
varying = {"id", "created", "started", "finished", "elapsed_ms", "location", "exchange_file", "time"}
def mask(v):
    if isinstance(v, dict):
        return {k: ("*" if k in varying and v[k] is not None else mask(x)) for k, x in v.items()}
    if isinstance(v, list):
        return [mask(x) for x in v]
    return v
print(json.dumps(mask(json.load(sys.stdin)), indent=1, sort_keys=True, ensure_ascii=False))'
}

goods='{"goods": [
  {"plu": 1, "name": "Chleb żytni 500g", "barcode": "5900000000017", "price": "4.20",
   "fixed_price": true, "whole_quantities": true, "group": 1, "vat": 1},
  {"plu": 2, "name": "Masło extra", "price": "7.99", "group": 2, "vat": 1},
  {"plu": 7, "name": "Woda źródlana 1,5 l", "price": "1.99", "vat": 2}]}'

# One hub's run: upload, price list, its exchange file; kept in $scratch/$1.
exercise() {
  local kind=$1 dir="$scratch/$1" api="http://127.0.0.1:$hub_port/api/v1"
  curl -s -X POST -H 'Content-Type: application/json' --data-binary "$goods" \
    "$api/registers/till-1/goods?wait=60" | masked >"$dir/upload.json"
  curl -s "$api/registers/till-1/goods?wait=60" >"$dir/list.raw"
  masked <"$dir/list.raw" >"$dir/list.json"
  local file
  file=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["exchange_file"] or "")' <"$dir/list.raw")
  : >"$dir/list.txt"
  [[ -n "$file" ]] && curl -s "http://127.0.0.1:$hub_port$file" >"$dir/list.txt"
  echo "$kind hub: $(tr -d '\n ' <"$dir/upload.json" | grep -o '"state":"[a-z]*"' | head -1) upload," \
    "$(wc -c <"$dir/list.txt") bytes of price list"
}

start_hub linux
exercise linux
kill -TERM "$hub_pid"
wait "$hub_pid"
hub_pids=()

start_hub windows
exercise windows
check "the upload succeeded" grep -q '"state": "succeeded"' "$scratch/windows/upload.json"
check "the Polish name came back" grep -q 'Chleb żytni 500g' "$scratch/windows/list.json"
check "the upload's job as the Linux hub's" diff -u "$scratch/linux/upload.json" "$scratch/windows/upload.json"
check "the price list as the Linux hub's" diff -u "$scratch/linux/list.json" "$scratch/windows/list.json"
check "the price list's exchange file byte for byte" cmp "$scratch/linux/list.txt" "$scratch/windows/list.txt"

# SIGINT reaches a Windows program under Wine as Ctrl+C.
kill -INT "$hub_pid"
status=0
for _ in $(seq 300); do
  kill -0 "$hub_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$hub_pid" 2>/dev/null; then
  echo "FAIL: the Windows hub did not stop within 30 s"
  failed=$((failed + 1))
else
  wait "$hub_pid" || status=$?
  hub_pids=()
  check "the Windows hub stopped on Ctrl+C and exited 0" [ "$status" = 0 ]
  check "it said why it stopped" grep -q 'stopping (CTRL_C_EVENT)' "$scratch/windows/hub.log"
fi
check "the hub made its work folder where its settings put it" [ -d "$scratch/windows/$polish/praca" ]
check "and no other" [ "$(cd "$scratch/windows" && find . -mindepth 1 -type d | LC_ALL=C sort | tr '\n' ' ')" \
  = "./$polish ./$polish/praca " ]
check "no run folder stayed behind" [ -z "$(find "$scratch/windows/$polish/praca" "$wine_prefix/drive_c/users" \
  -maxdepth 4 -name 'varkel-hub-run-*' 2>/dev/null)" ]
echo "windows-hub-e2e: $failed failed"
[[ "$failed" == 0 ]]
