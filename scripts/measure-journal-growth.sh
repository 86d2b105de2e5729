#!/usr/bin/env bash
# Whether what the hub costs grows with the jobs its journal keeps: a
# benchmark, not a test. For each hub (this build's, and BEFORE_HUB's when
# given) it prints
# (1) the hub's own instructions per job (callgrind, the hub's process
#     alone: its tool runs are children it does not follow), over JOBS
#     one-line uploads, against a journal already holding KEPT finished
#     jobs with kept_jobs KEPT, so that every job ends by forgetting one:
#     for KEPT 1,000 and 20,000;
# (2) its start-up against a journal of 10,000 finished jobs, to the first
#     answer of GET /api/v1/health: wall time (the median of 5 starts, curl
#     polling) and instructions (callgrind, to the first answer).
# (3) what its journal holds after ROUNDS rounds of a goods sync (apply) of
#     5,000 items and a rollout of 5,000 items to the same register, the
#     prices changed each time, with kept_jobs 2, kept_bytes 1 MiB and
#     kept_audit_rows 10,000 (an older hub takes the setting it does not
#     know as unknown: give it SETTINGS_BEFORE without it).
# The journals of (1) and (2) are filled with SQL before the hub under test
# starts (made first by a start of that same hub, so that each gets its own
# schema).
# Usage: scripts/measure-journal-growth.sh [jobs] [rounds]
#   BEFORE_HUB=<another varkel-hub> measures it too, on the same journals.
# (build/ must hold the release build of varkel, varkel-emulator,
# varkel-hub; valgrind and sqlite3 must be installed)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${1:-20}
rounds=${2:-10}
bin="$root/build/bin"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
for p in valgrind callgrind_control sqlite3 curl; do
  command -v "$p" > /dev/null || { echo "$p is needed"; exit 1; }
done
enter_scratch "$root" "$bin"
export VARKEL_TOOL="$bin/varkel"  # every hub runs this tool
goods 1 > one.txt
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
solo="[$(register solo "$emulator_port")]"

# $1 hub, $2 state folder, $3 finished jobs: a journal made by that hub,
# then filled with finished uploads that ended in the last hour, each with
# a folder of its own.
fill() {
  rm -rf "$2"
  start_hub "$1" fill "$solo" "\"state_dir\": \"$2\""
  hub_stop_all
  local now_ms prefix
  now_ms=$(($(date +%s) * 1000))
  prefix=$(sqlite3 "$2/journal.db" "SELECT value FROM meta WHERE name = 'id_prefix'")
  sqlite3 "$2/journal.db" > /dev/null <<SQL
PRAGMA journal_mode=WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $3)
INSERT INTO jobs(id, register, operation, command, arguments, read_output, has_input, lines, state, created,
                 started, finished, errors, console, bytes)
SELECT printf('%s-%06d', '$prefix', i), 'solo', 'goods-upload', 1, '["1","PLU.TXT"]', 0, 0, 1, 'succeeded',
       $now_ms - 3600000 + i, $now_ms - 3600000 + i, $now_ms - 3600000 + i, '[]', '', 100 FROM n;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
  # Each with its folder, as a read-out's exchange file has one.
  mkdir -p "$2/jobs"
  (cd "$2/jobs" && seq -f "$prefix-%06g" 1 "$3" | xargs mkdir)
}

# Waits for the hub PID to write its ready file, however slow it starts.
await_slow() {
  local _
  for _ in $(seq 3000); do
    [[ -s "$2" ]] && { ready_port=$(sed -n 's/^port=//p' "$2"); return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# $1 hub, $2 name, $3 its address, $4 the rest of its settings: starts it
# under callgrind; sets cg_pid.
start_callgrind() {
  local bin=$1 name=$2 listen=$3 more=$4
  mkdir -p "$name.work"
  rm -f "$name.ready" "$name".cg.*
  printf '{"listen": "%s", "varkel": "%s", "posnet_lng": "%s", "work_dir": "%s", "queue_limit": 4, %s,\n "registers": %s}\n' \
    "$listen" "$VARKEL_TOOL" "$PWD/posnet_pl.lng" "$PWD/$name.work" "$more" "$solo" > "$name.json"
  valgrind --tool=callgrind --callgrind-out-file="$PWD/$name.cg.%p" \
    "$bin" --settings "$name.json" --ready-file "$name.ready" > /dev/null 2> "$name.log" &
  cg_pid=$!
  hub_pids+=("$cg_pid")
}

# The instructions in the newest dump of the hub under callgrind.
dumped() { sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$(ls -t "$1".cg.* | head -1)" | head -1; }

per_job() {  # $1 hub, $2 kept jobs: prints instructions per job
  fill "$1" "$scratch/kept" "$2"
  start_callgrind "$1" perjob 127.0.0.1:0 "\"state_dir\": \"$scratch/kept\", \"kept_jobs\": $2"
  await_slow "$cg_pid" perjob.ready || { echo "the hub did not start"; cat perjob.log; exit 1; }
  local port=$ready_port
  for _ in 1 2 3; do hub_upload "$port" solo one.txt; done
  callgrind_control --zero "$cg_pid" > /dev/null 2>&1
  for _ in $(seq "$jobs"); do hub_upload "$port" solo one.txt; done
  callgrind_control --dump "$cg_pid" > /dev/null 2>&1
  local total
  total=$(dumped perjob)
  hub_stop_all
  awk -v t="$total" -v n="$jobs" 'BEGIN { printf "%.2f M", t / n / 1e6 }'
}

health_ms() {  # $1 hub, $2 state folder: one start to the first answer, in ms
  rm -f start.ready
  printf '{"listen": "127.0.0.1:%s", "varkel": "%s", "posnet_lng": "%s", "work_dir": "%s", "state_dir": "%s", "kept_jobs": 20000,\n "registers": %s}\n' \
    "$start_port" "$VARKEL_TOOL" "$PWD/posnet_pl.lng" "$PWD" "$2" "$solo" > start.json
  local t0 t1
  t0=$(now)
  "$1" --settings start.json > /dev/null 2> start.log &
  hub_pids+=("$!")
  until curl -sf -o /dev/null "http://127.0.0.1:$start_port/api/v1/health"; do :; done
  t1=$(now)
  hub_stop_all
  awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) * 1000 }'
}

start_up() {  # $1 hub: prints the median start's ms and the instructions to the first answer
  fill "$1" "$scratch/big" 10000
  # A free port, found by a hub that lets it go.
  start_hub "$1" probe "$solo" "\"state_dir\": \"$scratch/probe\""
  start_port=$hub_port
  hub_stop_all
  : > start.ms
  for _ in 1 2 3 4 5; do health_ms "$1" "$scratch/big" >> start.ms; done
  start_callgrind "$1" start "127.0.0.1:$start_port" "\"state_dir\": \"$scratch/big\", \"kept_jobs\": 20000"
  until curl -sf -o /dev/null "http://127.0.0.1:$start_port/api/v1/health"; do sleep 0.05; done
  callgrind_control --dump "$cg_pid" > /dev/null 2>&1
  local total
  total=$(dumped start)
  hub_stop_all
  awk -v m="$(median < start.ms)" -v t="$total" 'BEGIN { printf "%.1f ms (median of 5), %.1f M instructions", m, t / 1e6 }'
}

# A sync of FILE's goods, followed to its end.
sync_apply() {  # $1 port, $2 file
  local loc answer
  answer=$(curl -s -D sync.headers -X POST --data-binary @"$2" -H 'Content-Type: text/plain' \
           "http://127.0.0.1:$1/api/v1/registers/solo/goods/sync?mode=apply&delete_missing=false&wait=120")
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' sync.headers)
  [[ -n $loc ]] || { echo "the sync was refused: $answer" >&2; exit 1; }
  until [[ $answer == *'"state":"succeeded"'* || $answer == *'"state":"failed"'* ]]; do
    answer=$(curl -s "http://127.0.0.1:$1$loc?wait=120")
  done
}
rollout_of() {  # $1 port, $2 file: a rollout of its goods to the register, followed to its end
  python3 - "$2" > rollout.json <<'EOF'
import json, sys
goods = []
for line in open(sys.argv[1], encoding="cp852"):
    f = [v.strip('"') for v in line.rstrip("\r\n").split('","')]
    goods.append({"plu": int(f[0]), "name": f[1], "barcode": f[2], "price": f[3], "fixed_price": f[6] == "1",
                  "whole_quantities": f[7] == "1", "group": int(f[8]), "vat": int(f[9]), "packaging": int(f[10])})
print(json.dumps({"goods": goods, "delete_missing": False, "registers": ["solo"]}))
EOF
  local loc
  curl -s -o /dev/null -D rollout.headers -X POST --data-binary @rollout.json -H 'Content-Type: application/json' \
    "http://127.0.0.1:$1/api/v1/rollouts"
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' rollout.headers)
  [[ -n $loc ]] || { echo "the rollout was refused" >&2; exit 1; }
  while curl -s -o rollout.answer "http://127.0.0.1:$1$loc"; grep -q '"state":"running"' rollout.answer; do
    sleep 0.2
  done
}
bounded() {  # $1 hub, $2 its settings beyond the state folder: what its journal holds after the rounds
  rm -rf "$scratch/bounded"
  start_hub "$1" bounded "$solo" "\"state_dir\": \"$scratch/bounded\", $2"
  local port=$hub_port i
  for i in $(seq "$rounds"); do
    awk -v r="$i" -F'","' 'BEGIN { OFS = "\",\"" } { $4 = (r * 7 + NR) % 1000 "." r % 100; print }' many.txt > apply.txt
    sync_apply "$port" apply.txt
    awk -v r="$i" -F'","' 'BEGIN { OFS = "\",\"" } { $4 = (r * 11 + NR) % 1000 "." (r + 50) % 100; print }' many.txt > roll.txt
    rollout_of "$port" roll.txt
  done
  hub_stop_all
  local db=$scratch/bounded/journal.db
  printf 'jobs %s, snapshots %s (%s bytes), audit rows %s, rollouts %s (%s bytes of desired lists); journal.db and its -wal %s bytes' \
    "$(sqlite3 "$db" 'SELECT count(*) FROM jobs')" "$(sqlite3 "$db" 'SELECT count(*) FROM snapshots')" \
    "$(sqlite3 "$db" 'SELECT total(length(content)) FROM snapshots' | cut -d. -f1)" \
    "$(sqlite3 "$db" 'SELECT count(*) FROM audit')" "$(sqlite3 "$db" 'SELECT count(*) FROM rollouts')" \
    "$(sqlite3 "$db" 'SELECT total(length(CAST(desired AS BLOB))) FROM rollouts' | cut -d. -f1)" \
    "$(du -cb "$scratch/bounded"/journal.db* | tail -1 | cut -f1)"
  printf '; the kept rollouts ended %s, their registers %s' \
    "$(sqlite3 "$db" "SELECT group_concat(n, ', ') FROM (SELECT state || ' ' || count(*) AS n FROM rollouts GROUP BY state)")" \
    "$(sqlite3 "$db" "SELECT group_concat(n, ', ') FROM (SELECT outcome || ' ' || count(*) AS n FROM rollout_registers GROUP BY outcome)")"
}

goods 5000 > many.txt
bounds='"kept_jobs": 2, "kept_bytes": 1048576, "kept_audit_rows": 10000'
bounds_before=${SETTINGS_BEFORE:-'"kept_jobs": 2, "kept_bytes": 1048576'}
hubs=("$bin/varkel-hub")
[[ -n "${BEFORE_HUB:-}" ]] && hubs=("$BEFORE_HUB" "${hubs[@]}")
printf '== %s jobs a figure; %s CPUs, load %s\n' "$jobs" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
for h in "${hubs[@]}"; do
  echo "== $h"
  printf 'instructions per job (callgrind, the hub alone), 1,000 jobs kept: %s\n' "$(per_job "$h" 1000)"
  printf 'instructions per job (callgrind, the hub alone), 20,000 jobs kept: %s\n' "$(per_job "$h" 20000)"
  printf 'start-up to the first health answer, 10,000 jobs kept: %s\n' "$(start_up "$h")"
  settings=$bounds
  [[ $h == "${BEFORE_HUB:-}" ]] && settings=$bounds_before
  printf 'after %s rounds of a 5,000-item apply and rollout (%s): %s\n' "$rounds" "$settings" "$(bounded "$h" "$settings")"
done
