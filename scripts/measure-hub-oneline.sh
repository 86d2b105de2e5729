#!/usr/bin/env bash
# A one-line upload run directly with the tool and through varkel-hub with
# KEPT finished jobs already in its journal (so that every new job also
# makes the hub forget its oldest), on the same emulated register: the
# median of RUNS of each and their difference, in ms. The direct time is the
# shell's start of the tool to its end; the hub's is curl's request to its
# answer with ?wait=, the job's submission to its end.
# Usage: scripts/measure-hub-oneline.sh [KEPT] [RUNS]   (default 1000 and 40)
# BIN may name another build's bin/ (default build/bin, the release build of
# varkel, varkel-emulator and varkel-hub). Pinned to two cores, the figures
# vary less: taskset -c 2,3 scripts/measure-hub-oneline.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kept=${1:-1000}
runs=${2:-40}
bin="${BIN:-$root/build/bin}"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"
goods 1 > one.txt
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
port=$emulator_port
start_hub "$bin/varkel-hub" hub "[$(register solo "$port")]" "\"state_dir\": \"$PWD/state\", \"kept_jobs\": $kept, \"queue_limit\": 64"
for _ in $(seq "$kept"); do hub_upload "$hub_port" solo one.txt; done
direct_upload() { "$bin/varkel" neo LAN 127.0.0.1 "$1" 60000 1 "$2" > /dev/null; }
: > direct.ms
: > hub.ms
for _ in $(seq "$runs"); do
  # EPOCHREALTIME, not `time`: the shell's `time` shows whole milliseconds.
  t0=$EPOCHREALTIME
  direct_upload "$port" one.txt
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) * 1000 }' >> direct.ms
  hub_upload "$hub_port" solo one.txt
  cat request.ms.solo >> hub.ms
done
d=$(median < direct.ms)
h=$(median < hub.ms)
printf 'kept %d: direct %.2f ms, hub %.2f ms, diff %.2f ms\n' "$kept" "$d" "$h" "$(awk -v d="$d" -v h="$h" 'BEGIN { print h - d }')"
