#!/usr/bin/env bash
# What the hub's job journal costs: this build's varkel-hub (with its
# journal, in a state_dir of the script's own) against a hub built without
# it, both running this build's tool against the same emulated registers,
# in one run and paired, so that a drift of the machine's speed falls on
# both alike:
# (1) a one-line upload, through one hub and then the other, PAIRS times;
#     the median of each and the median of the pairs' differences; a third
#     hub with its journal in /dev/shm shows the part that is not the
#     disk's;
# (2) a fleet: REGISTERS emulated registers each uploading FLEET_LINES goods
#     through one hub at once, the two hubs in turn FLEET_PAIRS times (an
#     untimed round first); goods per second and the pairs' median ratio.
# Usage: scripts/measure-journal.sh [pairs] [registers] [fleet_lines] [fleet_pairs]
#   BEFORE_HUB=<a varkel-hub without the journal>, or BEFORE=<commit> (by
#   default the parent of the commit that brought hub/Journal.h): that
#   commit's sources are exported and its varkel-hub built once, release,
#   in /tmp/varkel-hub-<commit> (kept for the next run).
# (build/ must hold the release build of varkel, varkel-emulator, varkel-hub)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pairs=${1:-40}
registers=${2:-50}
fleet_lines=${3:-2000}
fleet_pairs=${4:-3}
bin="$root/build/bin"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

if [[ -z "${BEFORE_HUB:-}" ]]; then
  if [[ -z "${BEFORE:-}" ]]; then
    journal=$(git -C "$root" rev-list -1 --diff-filter=A HEAD -- hub/Journal.h)
    [[ -n "$journal" ]] || { echo "no hub/Journal.h in this history: give BEFORE=<commit> or BEFORE_HUB"; exit 1; }
    BEFORE="$journal^"
  fi
  commit=$(git -C "$root" rev-parse --short "$BEFORE")
  before_dir=/tmp/varkel-hub-$commit
  BEFORE_HUB=$before_dir/build/bin/varkel-hub
  if [[ ! -x "$BEFORE_HUB" ]]; then
    echo "== building varkel-hub of $commit in $before_dir"
    rm -rf "$before_dir"
    mkdir -p "$before_dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$before_dir/src"
    cmake -S "$before_dir/src" -B "$before_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
    cmake --build "$before_dir/build" -j2 --target varkel-hub >/dev/null
  fi
fi

export VARKEL_TOOL="$bin/varkel"  # both hubs run this tool
goods 1 > one.txt
goods "$fleet_lines" > fleet.txt
journal_setting="\"state_dir\": \"$scratch/state\""
printf '== %s pairs; this hub %s, the hub without the journal %s; %s CPUs, load %s\n' "$pairs" "$bin/varkel-hub" \
  "$BEFORE_HUB" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"

# What one synced write costs on the journal's disk now: the journal syncs a
# few times per job, so its cost follows this figure (dd's own, 200 writes).
mkdir -p state
sync_ms=$(dd if=/dev/zero of=state/probe bs=512 count=200 oflag=dsync 2>&1 | awk '/copied/ { print $(NF - 3) * 1000 / 200 }')
rm -f state/probe
printf 'a synced 512-byte write in the state directory: %.2f ms\n' "$sync_ms"

echo "== one-line upload, the hubs in turn on one register"
# A third hub keeps its journal in memory (/dev/shm, where a sync costs
# nothing): what it adds is the journal's work without the disk's wait.
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
solo="[$(register solo "$emulator_port")]"
memory=$(mktemp -d /dev/shm/varkel-journal.XXXXXX)
trap 'hub_stop_all; emulator_stop_all; rm -rf "$scratch" "$memory"' EXIT
start_hub "$BEFORE_HUB" before "$solo"
port_before=$hub_port
pid_before=$hub_pid
start_hub "$bin/varkel-hub" after "$solo" "$journal_setting"
port_after=$hub_port
pid_after=$hub_pid
start_hub "$bin/varkel-hub" memory "$solo" "\"state_dir\": \"$memory\""
port_memory=$hub_port
pid_memory=$hub_pid
hubs=(before after memory)
# A hub's CPU time so far, in ms, from its threads' scheduler figures (in
# ns, and not taken away by the other programs' load as wall time is).
hub_cpu_ms() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { print t / 1e6 }'; }
declare -A cpu_before
for h in "${hubs[@]}"; do
  port="port_$h"
  hub_upload "${!port}" solo one.txt
  : > "$h.ms"
  pid="pid_$h"
  cpu_before[$h]=$(hub_cpu_ms "${!pid}")
done
: > difference.ms; : > difference-memory.ms
for i in $(seq "$pairs"); do
  # Which goes first turns round, so none always meets a register just used.
  for n in 0 1 2; do
    h=${hubs[(i + n) % 3]}
    port="port_$h"
    hub_upload "${!port}" solo one.txt
    cat request.ms.solo >> "$h.ms"
  done
  b=$(tail -1 before.ms)
  awk -v a="$(tail -1 after.ms)" -v b="$b" 'BEGIN { print a - b }' >> difference.ms
  awk -v a="$(tail -1 memory.ms)" -v b="$b" 'BEGIN { print a - b }' >> difference-memory.ms
done
printf 'one-line upload, median of %d: without the journal %.2f ms, with it %.2f ms, with it in memory %.2f ms\n' \
  "$pairs" "$(median < before.ms)" "$(median < after.ms)" "$(median < memory.ms)"
printf 'one-line upload, median of the differences to the hub without the journal: with it %+.2f ms, with it in memory %+.2f ms\n' \
  "$(median < difference.ms)" "$(median < difference-memory.ms)"
printf "one-line upload, the hub's own CPU (not its runs') per upload:"
for h in "${hubs[@]}"; do
  pid="pid_$h"
  awk -v h="$h" -v a="${cpu_before[$h]}" -v b="$(hub_cpu_ms "${!pid}")" -v n="$pairs" \
    'BEGIN { printf " %s %.2f ms", h, (b - a) / n }'
done
echo
hub_stop_all

echo "== fleet: $registers registers, $fleet_lines goods each, all at once through one hub, the two hubs in turn"
json="["
ids=()
for i in $(seq "$registers"); do
  emulator_start "$bin/varkel-emulator" "$scratch" "r$i" || exit 1
  [[ $i -gt 1 ]] && json+=","
  json+=$(register "r$i" "$emulator_port")
  ids+=("r$i")
done
json+="]"
total=$((registers * fleet_lines))
fleet() {  # $1: before or after; prints goods per second
  if [[ $1 == before ]]; then start_hub "$BEFORE_HUB" before "$json"; else start_hub "$bin/varkel-hub" after "$json" "$journal_setting"; fi
  local wall
  wall=$(fleet_upload "$hub_port" fleet.txt "${ids[@]}")
  hub_stop_all
  awk -v n="$total" -v w="$wall" 'BEGIN { print n / w }'
}
fleet before > /dev/null  # every timed upload then replaces goods that exist
: > ratio
for i in $(seq "$fleet_pairs"); do
  if ((i % 2)); then b=$(fleet before); a=$(fleet after); else a=$(fleet after); b=$(fleet before); fi
  printf 'fleet pair %d: without the journal %.0f goods/s, with it %.0f goods/s, ratio %.3f\n' "$i" "$b" "$a" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
  awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >> ratio
done
printf 'fleet: median ratio of throughput with the journal to without it, %d pairs: %.3f\n' "$fleet_pairs" "$(median < ratio)"
printf 'journal on disk after the run: %s\n' "$(du -sh "$scratch/state" 2>/dev/null | cut -f1)"
