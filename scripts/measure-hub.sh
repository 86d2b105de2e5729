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

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

goods 1 > one.txt
goods "$lines" > many.txt
goods "$fleet_lines" > fleet.txt

direct_upload() {  # $1 port, $2 file
  "$bin/varkel" neo LAN 127.0.0.1 "$1" 60000 1 "$2" > /dev/null
  [[ ! -f ERROR.PSN ]] || { iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; }
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "== overhead of the hub on one register"
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
port=$emulator_port
start_hub "$bin/varkel-hub" hub "[$(register solo "$port")]"
: > direct.ms; : > hub.ms
TIMEFORMAT='%R'
for _ in $(seq "$runs"); do
  t=$( { time direct_upload "$port" one.txt; } 2>&1 )
  awk -v t="$t" 'BEGIN { print t * 1000 }' >> direct.ms
  hub_upload "$hub_port" solo one.txt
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
  t0=$(now); direct_upload "$port" many.txt; t1=$(now); hub_upload "$hub_port" solo many.txt; t2=$(now)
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
start_hub "$bin/varkel-hub" hub "$json"
# One register alone first: its rate is the yardstick.
t0=$(now); hub_upload "$hub_port" r1 fleet.txt; t1=$(now)
single=$(awk -v a="$t0" -v b="$t1" -v n="$fleet_lines" 'BEGIN { print n / (b - a) }')
ticks0=$(cpu_ticks "$hub_pid")
wall=$(fleet_upload "$hub_port" fleet.txt $(seq -f 'r%g' "$registers"))
ticks1=$(cpu_ticks "$hub_pid")
hz=$(getconf CLK_TCK)
total=$((registers * fleet_lines))
printf 'one register alone: %.0f goods/s\n' "$single"
printf 'fleet: %d goods in %.1f s = %.0f goods/s, %.1f x one register\n' "$total" "$wall" \
  "$(awk -v n="$total" -v w="$wall" 'BEGIN { print n / w }')" \
  "$(awk -v n="$total" -v w="$wall" -v s="$single" 'BEGIN { print n / w / s }')"
printf "the hub's own CPU: %.2f s (%.1f %% of one core over the run); peak memory %s\n" \
  "$(awk -v t="$((ticks1 - ticks0))" -v hz="$hz" 'BEGIN { print t / hz }')" \
  "$(awk -v t="$((ticks1 - ticks0))" -v hz="$hz" -v w="$wall" 'BEGIN { print 100 * t / hz / w }')" \
  "$(awk '/VmHWM/ { print $2, $3 }' "/proc/$hub_pid/status")"
