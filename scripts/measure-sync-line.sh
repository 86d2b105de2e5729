#!/usr/bin/env bash
# What a goods sync costs through varkel-hub when the register is on a
# serial line, against the same over 127.0.0.1: for each CASE, an emulated
# register holding GOODS goods and desired lists in which PERCENTS % of the
# prices differ (every 100th item for 1 %, every 10th for 10 %); through the
# hub a preview (one price-list read and the difference), an apply (read,
# the differing lines written, read again to verify) and a full upload of
# the GOODS lines, RUNS times each (medians), and the ratio apply / full
# upload.
#
# A CASE is GOODS:LINK, LINK `lan` (the register on 127.0.0.1) or a speed
# in baud: the emulator's pseudo-terminal paced at that speed
# (varkel-emulator --line-speed), which the hub's register reaches as COM7
# (its `device`). Between rounds the register is put back over its TCP port
# (the tool's direct upload, untimed). The quantity kinds, which no
# read-out gives back, are taught to the hub before the first round by an
# apply while the same register is on 127.0.0.1 (untimed; the hub is then
# restarted on the same state with the register on its line), so that each
# apply writes only the differing lines.
#
# Times are wall times of the HTTP requests to the job's end (curl, ?wait)
# and the job's own `elapsed_ms` (its run in the register's turn).
# Usage: scripts/measure-sync-line.sh [CASE...]
#   default: 10000:lan 10000:115200 1000:lan 1000:115200 1000:9600
#   RUNS (default 1), PERCENTS (default "1 10"); SYNC_QUERY, when set, is
#   added to each sync's query (e.g. SYNC_QUERY='basis=known').
# At 115,200 baud a read-out of 10,000 goods takes about a minute and a half,
# and the default cases run for about 35 minutes. (build/ must hold the release
# build of varkel, varkel-emulator, varkel-hub.)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cases=("$@")
((${#cases[@]})) || cases=(10000:lan 10000:115200 1000:lan 1000:115200 1000:9600)
runs=${RUNS:-1}
read -r -a percents <<< "${PERCENTS:-1 10}"
bin="${VARKEL_BIN:-$root/build/bin}"
bash "$root/scripts/install-packages.sh" measure

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

for c in "${cases[@]}"; do
  [[ $c =~ ^[0-9]+:(lan|[0-9]+)$ ]] || { echo "a case is GOODS:lan or GOODS:BAUD, not $c" >&2; exit 2; }
done
for p in "${percents[@]}"; do
  if ! [[ $p =~ ^[0-9]+$ ]] || ((p < 1 || p > 100)); then
    echo "a percentage is 1..100, not $p" >&2
    exit 2
  fi
done

direct_upload() {  # $1 port, $2 file: puts the register back, untimed
  "$bin/varkel" neo LAN 127.0.0.1 "$1" 60000 1 "$2" > /dev/null
  [[ ! -f ERROR.PSN ]] || { iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; }
}
sync_job() {  # $1 mode, $2 the desired list
  hub_job "/api/v1/registers/till/goods/sync?mode=$1&delete_missing=false&wait=120${SYNC_QUERY:+&$SYNC_QUERY}" \
    --data-binary @"$2" -H 'Content-Type: text/plain'
}
desired() {  # $1 the held list, $2 percent: every (100 / percent)th price another
  awk -v every=$((100 / $2)) 'BEGIN { FS = OFS = "," } NR % every == 0 { $4 = "\"777.77\"" } { print }' "$1"
}

echo "== goods sync through the hub, $runs run(s) each (medians), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg)"
[[ -z ${SYNC_QUERY:-} ]] || echo "== each sync with &$SYNC_QUERY"
summary=()
n=0
for c in "${cases[@]}"; do
  count=${c%%:*}
  link=${c#*:}
  n=$((n + 1))
  name="c$n"
  goods "$count" > "held.$n.txt"
  options=(--pty "$scratch/$name.pty")
  [[ $link == lan ]] || options+=(--line-speed "$link")
  emulator_start "$bin/varkel-emulator" "$scratch" "$name" "${options[@]}" || exit 1
  port=$emulator_port
  if [[ $link == lan ]]; then
    where="over 127.0.0.1"
    entry=$(register till "$port")
  else
    where="over the serial line at $link baud"
    entry=$(serial_register till "$link" "$scratch/$name.pty")
  fi

  # Teaching the hub the quantity kinds, over TCP whatever the case's link.
  direct_upload "$port" "held.$n.txt"
  start_hub "$bin/varkel-hub" "hub$n" "[$(register till "$port")]" "\"state_dir\": \"$PWD/hub$n.state\""
  desired "held.$n.txt" "${percents[0]}" > "desired.$n.txt"
  sync_job apply "desired.$n.txt" > /dev/null
  # Back to the held list, and the hub reads it whole: the state it knows.
  direct_upload "$port" "held.$n.txt"
  hub_job "/api/v1/registers/till/goods?wait=120" -X GET > /dev/null
  hub_stop_all
  start_hub "$bin/varkel-hub" "hub$n" "[$entry]" "\"state_dir\": \"$PWD/hub$n.state\""

  for percent in "${percents[@]}"; do
    desired "held.$n.txt" "$percent" > "desired.$n.txt"
    changed=$((count / (100 / percent)))
    echo "== $count goods $where, $percent % of the prices changed ($changed items)"
    : > preview.s; : > preview.ms; : > apply.s; : > apply.ms; : > full.s; : > full.ms
    for _ in $(seq "$runs"); do
      sync_job preview "desired.$n.txt" >> preview.s
      json_field job.json 'j["elapsed_ms"]' >> preview.ms
      counts=$(json_field job.json 'j["result"]["difference"]["counts"]')
      sync_job apply "desired.$n.txt" >> apply.s
      [[ $(json_field job.json 'j["result"]["verified"]') == True ]] || { echo "apply not verified" >&2; exit 1; }
      json_field job.json 'j["elapsed_ms"]' >> apply.ms
      written=$(json_field job.json 'j["result"]["lines_written"]')
      basis=$(json_field job.json 'j["result"].get("basis", "register")')
      read_back=$(json_field job.json 'j["result"].get("items_read_back", "-")')
      # Back to the held list through the hub (untimed), so that what it
      # knows stays what the register holds.
      sync_job apply "held.$n.txt" > /dev/null
      [[ $(json_field job.json 'j["result"]["verified"]') == True ]] || { echo "put back not verified" >&2; exit 1; }
    done
    # Last, as a plain upload leaves the hub knowing nothing of the register
    # until its next whole read.
    for _ in $(seq "$runs"); do
      hub_job "/api/v1/registers/till/goods?wait=120" --data-binary @"desired.$n.txt" -H 'Content-Type: text/plain' \
        >> full.s
      json_field job.json 'j["elapsed_ms"]' >> full.ms
      direct_upload "$port" "held.$n.txt"
      hub_job "/api/v1/registers/till/goods?wait=120" -X GET > /dev/null
    done
    preview=$(median < preview.s) apply=$(median < apply.s) full=$(median < full.s)
    apply_ms=$(median < apply.ms) full_ms=$(median < full.ms)
    ratio=$(awk -v a="$apply" -v f="$full" 'BEGIN { printf "%.2f", a / f }')
    job_ratio=$(awk -v a="$apply_ms" -v f="$full_ms" 'BEGIN { printf "%.2f", a / f }')
    printf '%-44s %s\n' "preview: the difference's counts" "$counts"
    printf '%-44s %9.2f s (the job %.0f ms)\n' "preview: one price-list read" "$preview" "$(median < preview.ms)"
    printf '%-44s %9.2f s (the job %.0f ms), %d lines written, basis %s, %s read back\n' \
      "apply: read, $changed writes, read again" "$apply" "$apply_ms" "$written" "$basis" "$read_back"
    printf '%-44s %9.2f s (the job %.0f ms)\n' "full upload of the $count lines" "$full" "$full_ms"
    printf '%-44s %9s (the jobs: %s)\n' "apply / full upload" "$ratio" "$job_ratio"
    summary+=("$(printf '%6d  %-8s %3d %%  %9.2f  %9.2f  %9.2f  %6s  %6s' "$count" "$link" "$percent" "$preview" \
      "$apply" "$full" "$ratio" "$job_ratio")")
  done
  hub_stop_all
  emulator_stop "$emulator_pid"
done

echo "== summary (wall times in s; the ratios apply / full upload, of the wall times and of the jobs' times)"
printf '%6s  %-8s %5s  %9s  %9s  %9s  %6s  %6s\n' goods link share preview apply full ratio jobs
printf '%s\n' "${summary[@]}"
