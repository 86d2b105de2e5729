#!/usr/bin/env bash
# What varkel-hub costs: (1) a one-line upload and a LINES-goods upload run
# directly with the tool and through the hub, on the same emulated register;
# (2) a fleet: REGISTERS emulated registers on 127.0.0.1, each uploading
# FLEET_LINES goods through one hub at once, against one register alone;
# with the hub's own CPU time and peak memory. Prints the figures and ratios.
# Usage: scripts/measure-hub.sh [lines] [registers] [fleet_lines] [one_line_runs]
# (build/ must hold the release build of varkel, varkel-emulator, varkel-hub)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lines=${1:-10000}
registers=${2:-50}
fleet_lines=${3:-2000}
runs=${4:-20}
bin="$root/build/bin"
for p in varkel varkel-emulator varkel-hub; do
  [[ -x "$bin/$p" ]] || { echo "build $p first (release)"; exit 1; }
done

source "$root/scripts/lib/emulator.sh"
scratch=$(mktemp -d)
pids=()  # the hubs
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  emulator_stop_all
  rm -rf "$scratch"
}
trap cleanup EXIT
cp "$root/data/posnet_pl.lng" "$scratch"/
cd "$scratch"

goods() {  # goods file of $1 lines: PLU 1..n, a Polish name, a unique barcode
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++)
      printf "\"%d\",\"Towar %d \210\245ka\",\"59%011d\",\"%d.%02d\",\"\",\"\",\"1\",\"%d\",\"%d\",\"%d\",\"0\",\"\"\r\n",
             i, i, i, i % 1000, i % 100, i % 2, i % 256, i % 7
  }'
}
goods 1 > one.txt
goods "$lines" > many.txt
goods "$fleet_lines" > fleet.txt

start_hub() {  # $1: registers JSON; sets hub_port and hub_pid
  rm -f "$scratch/hub.ready"
  printf '{"listen": "127.0.0.1:0", "posnet_lng": "%s", "work_dir": "%s", "queue_limit": 4,\n "registers": %s}\n' \
    "$scratch/posnet_pl.lng" "$scratch" "$1" > hub.json
  "$bin/varkel-hub" --settings hub.json --ready-file "$scratch/hub.ready" >/dev/null 2>hub.log &
  hub_pid=$!
  pids+=($hub_pid)
  await_ready "$hub_pid" "$scratch/hub.ready" || { echo "the hub did not start"; cat hub.log; exit 1; }
  hub_port=$ready_port
}
register() { printf '{"id": "%s", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": %s, "timeout": 60000}' "$1" "$2"; }
now() { date +%s.%N; }
# Uploads $2 to register $1 through the hub and waits for the job; fails on a failed job.
# The request's own time, as the calling program's HTTP client sees it (not
# curl's start-up), goes to request.ms.
hub_upload() {
  local answer loc
  answer=$(curl -s -D headers.$1 -w '\n%{time_total}' -X POST --data-binary @"$2" -H 'Content-Type: text/plain' \
           "http://127.0.0.1:$hub_port/api/v1/registers/$1/goods?wait=120")
  awk -v t="${answer##*$'\n'}" 'BEGIN { print t * 1000 }' > request.ms.$1
  answer=${answer%$'\n'*}
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' headers.$1)
  while :; do
    case "$answer" in
      *'"state":"succeeded"'*) return 0 ;;
      *'"state":"failed"'*) echo "job $loc failed: $answer"; return 1 ;;
    esac
    answer=$(curl -s "http://127.0.0.1:$hub_port$loc?wait=120")
  done
}
direct_upload() {  # $1 port, $2 file
  "$bin/varkel" neo LAN 127.0.0.1 "$1" 60000 1 "$2" > /dev/null
  [[ ! -f ERROR.PSN ]] || { iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; }
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "== overhead of the hub on one register"
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
port=$emulator_port
start_hub "[$(register solo "$port")]"
: > direct.ms; : > hub.ms
TIMEFORMAT='%R'
for _ in $(seq "$runs"); do
  t=$( { time direct_upload "$port" one.txt; } 2>&1 )
  awk -v t="$t" 'BEGIN { print t * 1000 }' >> direct.ms
  hub_upload solo one.txt
  cat request.ms.solo >> hub.ms
done
d1=$(median < direct.ms); h1=$(median < hub.ms)
printf 'one-line upload, median of %d: direct (the tool started by bash) %.1f ms, through the hub (the HTTP request) %.1f ms, difference %.1f ms\n' \
  "$runs" "$d1" "$h1" "$(awk -v d="$d1" -v h="$h1" 'BEGIN { print h - d }')"

# An untimed upload first, so that every timed one replaces goods that exist
# (a first upload inserts them, which costs the register more); then five
# of each, alternately, and their medians: single long runs on a shared
# machine swing by more than the hub's share.
direct_upload "$port" many.txt
: > direct-many.s; : > hub-many.s
for _ in 1 2 3 4 5; do
  t0=$(now); direct_upload "$port" many.txt; t1=$(now); hub_upload solo many.txt; t2=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >> direct-many.s
  awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }' >> hub-many.s
done
dn=$(median < direct-many.s); hn=$(median < hub-many.s)
printf '%d-goods upload, median of 5: direct %.2f s, through the hub %.2f s, ratio %.3f\n' "$lines" "$dn" "$hn" \
  "$(awk -v d="$dn" -v h="$hn" 'BEGIN { print h / d }')"
kill "$hub_pid"; wait "$hub_pid" || true

echo "== fleet: $registers registers, $fleet_lines goods each, all at once through one hub"
json="["
for i in $(seq "$registers"); do
  emulator_start "$bin/varkel-emulator" "$scratch" "r$i" || exit 1
  [[ $i -gt 1 ]] && json+=","
  json+=$(register "r$i" "$emulator_port")
done
json+="]"
start_hub "$json"
# One register alone first: its rate is the yardstick.
t0=$(now); hub_upload r1 fleet.txt; t1=$(now)
single=$(awk -v a="$t0" -v b="$t1" -v n="$fleet_lines" 'BEGIN { print n / (b - a) }')
ticks0=$(cpu_ticks "$hub_pid")
t0=$(now)
upload_pids=()
for i in $(seq "$registers"); do hub_upload "r$i" fleet.txt & upload_pids+=($!); done
for p in "${upload_pids[@]}"; do wait "$p"; done
t1=$(now)
ticks1=$(cpu_ticks "$hub_pid")
hz=$(getconf CLK_TCK)
wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
total=$((registers * fleet_lines))
printf 'one register alone: %.0f goods/s\n' "$single"
printf 'fleet: %d goods in %.1f s = %.0f goods/s, %.1f x one register\n' "$total" "$wall" \
  "$(awk -v n="$total" -v w="$wall" 'BEGIN { print n / w }')" \
  "$(awk -v n="$total" -v w="$wall" -v s="$single" 'BEGIN { print n / w / s }')"
printf "the hub's own CPU: %.2f s (%.1f %% of one core over the run); peak memory %s\n" \
  "$(awk -v t="$((ticks1 - ticks0))" -v hz="$hz" 'BEGIN { print t / hz }')" \
  "$(awk -v t="$((ticks1 - ticks0))" -v hz="$hz" -v w="$wall" 'BEGIN { print 100 * t / hz / w }')" \
  "$(awk '/VmHWM/ { print $2, $3 }' "/proc/$hub_pid/status")"
