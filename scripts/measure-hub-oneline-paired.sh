#!/usr/bin/env bash
# Two builds of varkel-hub side by side, each with KEPT finished jobs in a
# journal of its own, on one emulated register: RUNS rounds of a one-line
# upload run directly with the tool, through hub A and through hub B (A and
# B in turn first), and the medians, in ms. Paired so, the two hubs see the
# same load of the machine, which a run of measure-hub-oneline.sh for each,
# one after the other, does not.
# Usage: A=old/bin B=new/bin scripts/measure-hub-oneline-paired.sh [KEPT] [RUNS]
# (default 1000 and 150; B defaults to build/bin, the tool is B's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kept=${1:-1000}
runs=${2:-150}
a="${A:?name the bin/ of the other build in A}"
b="${B:-$root/build/bin}"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$b"
goods 1 > one.txt
emulator_start "$b/varkel-emulator" "$scratch" solo || exit 1
port=$emulator_port
settings() { printf '"state_dir": "%s", "kept_jobs": %d, "queue_limit": 64' "$PWD/$1" "$kept"; }
VARKEL_TOOL=$b/varkel start_hub "$a/varkel-hub" hubA "[$(register solo "$port")]" "$(settings stateA)"
port_a=$hub_port
VARKEL_TOOL=$b/varkel start_hub "$b/varkel-hub" hubB "[$(register solo "$port")]" "$(settings stateB)"
port_b=$hub_port
for _ in $(seq "$kept"); do
  hub_upload "$port_a" solo one.txt
  hub_upload "$port_b" solo one.txt
done
through() { hub_upload "$1" solo one.txt; cat request.ms.solo >> "$2"; }
: > direct.ms
: > a.ms
: > b.ms
for i in $(seq "$runs"); do
  t0=$EPOCHREALTIME
  "$b/varkel" neo LAN 127.0.0.1 "$port" 60000 1 one.txt > /dev/null
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) * 1000 }' >> direct.ms
  if (( i % 2 )); then
    through "$port_a" a.ms
    through "$port_b" b.ms
  else
    through "$port_b" b.ms
    through "$port_a" a.ms
  fi
done
d=$(median < direct.ms)
ma=$(median < a.ms)
mb=$(median < b.ms)
awk -v k="$kept" -v r="$runs" -v d="$d" -v a="$ma" -v b="$mb" 'BEGIN {
  printf "kept %d, %d rounds: direct %.2f ms, A %.2f ms (diff %.2f), B %.2f ms (diff %.2f), A - B %.2f ms\n",
         k, r, d, a, a - d, b, b - d, a - b }'
