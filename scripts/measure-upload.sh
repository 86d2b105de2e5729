#!/usr/bin/env bash
# Measures, in one run against one varkel-emulator on 127.0.0.1, what the tool
# adds to the register protocol's floor (docs/performance.md):
#   - an upload of LINES goods (command 1) and the price list of those goods
#     (command 3): the raw protocol client's rate (build/bin/varkel-wire-bench,
#     the floor), the tool's rate, their ratio, the tool's CPU per request and
#     the emulator's CPU per request;
#   - the start-up: a run that fails on its arguments against a trivial
#     process (`true`), against a program that only starts as the tool does
#     (build/bin/varkel-startup-floor: the C++ runtime and both device
#     libraries bound at load, nothing run) and against the system work such
#     a run must do, in plain C (build/bin/varkel-startup-work); and a
#     one-line upload by the tool against the same by the raw client (exec
#     to the first request and back);
#   - the tool's peak memory for an upload of 6,000 lines against 60,000.
# Usage: scripts/measure-upload.sh [LINES] [RUNS]   (default 10000 and 3; the
# median of RUNS is shown). VARKEL_BIN may name another build's bin/ for the
# tool and the emulator (to measure an older version against the same
# floor). Needs the release build in build/:
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build --target varkel varkel-emulator varkel-wire-bench varkel-startup-floor \
#     varkel-startup-work
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lines=${1:-10000}
runs=${2:-3}
bash "$root/scripts/install-packages.sh" measure

bin="${VARKEL_BIN:-$root/build/bin}"
varkel="$bin/varkel"
emulator="$bin/varkel-emulator"
raw="$root/build/bin/varkel-wire-bench"
floor="$root/build/bin/varkel-startup-floor"
work="$root/build/bin/varkel-startup-work"
for program in "$varkel" "$emulator" "$raw" "$floor" "$work"; do
  [[ -x "$program" ]] || { echo "build $(basename "$program") first (release build in build/)"; exit 1; }
done
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$root/build/CMakeCache.txt" ||
  echo "warning: build/ is not a release build"

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"  # goods
scratch=$(mktemp -d)
cleanup() {
  emulator_stop_all
  rm -rf "$scratch"
}
trap cleanup EXIT
cp "$root/data/posnet_pl.lng" "$scratch"/
cd "$scratch"

goods "$lines" > towary.txt
goods 1 > one.txt
goods 6000 > towary-6000.txt
goods 60000 > towary-60000.txt

emulator_start "$emulator" "$scratch" register || exit 1
port=$emulator_port
tick=$(getconf CLK_TCK)

# The emulator's CPU seconds so far (user + system).
emulator_cpu() { awk -v t="$tick" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$emulator_pid/stat"; }

# One run of the tool: "wall user sys peak_kB", ERROR.PSN shown and the script
# ended when the run failed.
tool_run() {
  rm -f ERROR.PSN
  /usr/bin/time -f '%e %U %S %M' -o tool.time "$varkel" neo LAN 127.0.0.1 "$port" 60000 "$@" >/dev/null
  if [[ -f ERROR.PSN ]]; then iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; fi
  cat tool.time
}

# Appends one line per run to $1.results: raw_rate tool_rate tool_cpu_us emu_cpu_us_raw emu_cpu_us_tool
measure() {
  local name=$1 requests=$2 raw_args=$3 tool_args=$4
  for _ in $(seq "$runs"); do
    local e0 e1 e2 out rate wall user sys
    e0=$(emulator_cpu)
    # shellcheck disable=SC2086
    out=$("$raw" "$port" $raw_args)
    e1=$(emulator_cpu)
    rate=$(sed -n 's/.*per_s=\([0-9.]*\).*/\1/p' <<<"$out")
    # shellcheck disable=SC2086
    read -r wall user sys _ < <(tool_run $tool_args)
    e2=$(emulator_cpu)
    awk -v n="$requests" -v r="$rate" -v w="$wall" -v u="$user" -v s="$sys" -v a="$e0" -v b="$e1" -v c="$e2" \
      'BEGIN { printf "%.1f %.1f %.2f %.2f %.2f\n", r, n / w, 1e6 * (u + s) / n, 1e6 * (b - a) / n, 1e6 * (c - b) / n }' \
      >> "$name.results"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1.results" | median; }

report() {
  local name=$1 what=$2
  local raw_rate tool_rate
  raw_rate=$(column_median "$name" 1)
  tool_rate=$(column_median "$name" 2)
  printf '%-44s %12s\n' "$what: raw client, requests/s" "$raw_rate"
  printf '%-44s %12s\n' "$what: tool, requests/s" "$tool_rate"
  printf '%-44s %12s\n' "$what: tool / raw client" "$(awk -v a="$tool_rate" -v b="$raw_rate" 'BEGIN { printf "%.2f", a / b }')"
  printf '%-44s %12s\n' "$what: tool CPU per request, us" "$(column_median "$name" 3)"
  printf '%-44s %12s\n' "$what: emulator CPU per request (raw), us" "$(column_median "$name" 4)"
  printf '%-44s %12s\n' "$what: emulator CPU per request (tool), us" "$(column_median "$name" 5)"
}

echo "== $lines goods, $runs runs each (medians), emulator on 127.0.0.1:$port, $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg)"
# Every measured upload then replaces items that exist, whoever runs first.
"$raw" "$port" upload towary.txt >/dev/null
measure upload "$lines" "upload towary.txt" "1 towary.txt"
# Command 3: one context request, one read per item, one read that ends the walk.
measure prices $((lines + 2)) "prices" "3 cennik.txt"
[[ $(wc -l < cennik.txt) -eq $lines ]] || { echo "the price list has $(wc -l < cennik.txt) lines, not $lines"; exit 1; }

# Start-up. hyperfine runs each command without a shell; a run without
# arguments fails on them and writes ERROR.PSN here.
hyperfine -N --warmup 10 --runs 300 --export-json startup.json "true" "$floor" "$work" "$varkel" >/dev/null 2>&1
hyperfine -N --warmup 5 --runs 100 --export-json first.json \
  "$raw $port upload one.txt" "$varkel neo LAN 127.0.0.1 $port 60000 1 one.txt" >/dev/null 2>&1
rm -f ERROR.PSN
startup=$(python3 -c '
import json, sys
def means(path):
    return [r["mean"] * 1e3 for r in json.load(open(path))["results"]]
def cpu(path):
    return [(r["user"] + r["system"]) * 1e3 for r in json.load(open(path))["results"]]
t, f, s, v = means("startup.json")
r, w = means("first.json")
tc, fc, sc, vc = cpu("startup.json")
rc, wc = cpu("first.json")
print(f"{t:.2f} {v:.2f} {v - t:.2f} {r:.2f} {w:.2f} {w - r:.2f} {tc:.2f} {vc:.2f} {vc - tc:.2f} {wc - rc:.2f} "
      f"{f - t:.2f} {v - f:.2f} {s - t:.2f} {f + s - 2 * t:.2f}")')
read -r true_ms fail_ms fail_extra raw_one tool_one one_extra true_cpu fail_cpu fail_cpu_extra one_cpu_extra \
  floor_extra over_floor work_extra least_extra <<<"$startup"

read -r _ _ _ peak_small < <(tool_run 1 towary-6000.txt)
read -r _ _ _ peak_large < <(tool_run 1 towary-60000.txt)

report upload "upload"
report prices "price list"
printf '%-44s %12s\n' "start-up: true, ms" "$true_ms"
printf '%-44s %12s\n' "start-up: tool failing on its arguments, ms" "$fail_ms"
printf '%-44s %12s\n' "start-up: tool over true, ms" "$fail_extra"
printf '%-44s %12s\n' "start-up: floor over true, ms" "$floor_extra"
printf '%-44s %12s\n' "start-up: tool over the floor, ms" "$over_floor"
printf '%-44s %12s\n' "start-up: its system work in C over true, ms" "$work_extra"
printf '%-44s %12s\n' "start-up: floor + that work over true, ms" "$least_extra"
printf '%-44s %12s\n' "start-up: CPU of true, ms" "$true_cpu"
printf '%-44s %12s\n' "start-up: CPU of the failing tool, ms" "$fail_cpu"
printf '%-44s %12s\n' "start-up: tool's CPU over true, ms" "$fail_cpu_extra"
printf '%-44s %12s\n' "one-line upload: raw client, ms" "$raw_one"
printf '%-44s %12s\n' "one-line upload: tool, ms" "$tool_one"
printf '%-44s %12s\n' "one-line upload: tool over raw client, ms" "$one_extra"
printf '%-44s %12s\n' "one-line upload: tool's CPU over raw, ms" "$one_cpu_extra"
printf '%-44s %12s\n' "peak memory, upload of 6,000 lines, kB" "$peak_small"
printf '%-44s %12s\n' "peak memory, upload of 60,000 lines, kB" "$peak_large"
printf '%-44s %12s\n' "peak memory, 60,000 / 6,000" "$(awk -v a="$peak_large" -v b="$peak_small" 'BEGIN { printf "%.3f", a / b }')"
