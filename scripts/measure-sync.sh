#!/usr/bin/env bash
# What a goods sync costs through varkel-hub, on emulated registers over
# 127.0.0.1: a register holding GOODS goods and a desired list in which
# every 100th price differs (GOODS / 100 items):
#   - the price list alone (command 3 through the hub), a preview (one
#     price-list read and the difference), an apply (read, the differing lines
#     written, read again to verify) and the lines the apply wrote, against
#     a full upload of the same GOODS lines through the hub, RUNS times each
#     (medians; the register is put back to its first state, untimed, before
#     each round);
#   - REGISTERS registers holding the same goods: a first rollout of that
#     list (every item written: the quantity kinds are not known yet), then
#     a rollout of the same change, the first register the canary; each
#     from its POST to its end (skipped when the hub has no rollouts).
# Times are wall times of the HTTP requests to the job's end (curl, ?wait)
# and the job's own `elapsed_ms` (its run in the register's turn).
# Usage: scripts/measure-sync.sh [GOODS] [RUNS] [REGISTERS]   (default 10000 3 20)
# SYNC_QUERY, when set, is added to each sync's query (e.g. basis=known).
# (build/ must hold the release build of varkel, varkel-emulator, varkel-hub)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count=${1:-10000}
runs=${2:-3}
registers=${3:-20}
bin="${VARKEL_BIN:-$root/build/bin}"
bash "$root/scripts/install-packages.sh" measure

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

goods "$count" > held.txt
# The desired list: the same goods, every 100th with another price.
awk 'BEGIN { FS = OFS = "," } NR % 100 == 0 { $4 = "\"777.77\"" } { print }' held.txt > desired.txt
changed=$((count / 100))

direct_upload() {  # $1 port, $2 file: puts the register back, untimed
  "$bin/varkel" neo LAN 127.0.0.1 "$1" 60000 1 "$2" > /dev/null
  [[ ! -f ERROR.PSN ]] || { iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; }
}
sync_job() {  # $1 mode, $2 register; SYNC_QUERY (e.g. basis=known) is added to the query
  hub_job "/api/v1/registers/$2/goods/sync?mode=$1&delete_missing=false&wait=120${SYNC_QUERY:+&$SYNC_QUERY}" \
    --data-binary @desired.txt -H 'Content-Type: text/plain'
}

echo "== $count goods, $changed of them with another price, $runs runs each (medians), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg)"
emulator_start "$bin/varkel-emulator" "$scratch" till || exit 1
port=$emulator_port
start_hub "$bin/varkel-hub" hub "[$(register till "$port")]" "\"state_dir\": \"$PWD/hub.state\""
# The first apply through the hub: the quantity kind, which no read-out
# gives back, is known for no item yet, so every item is written.
direct_upload "$port" held.txt
first=$(sync_job apply till)
printf '%-52s %8.2f s (the job %.0f ms), %d lines written\n' "first apply (quantity kinds not known yet)" "$first" \
  "$(json_field job.json 'j["elapsed_ms"]')" "$(json_field job.json 'j["result"]["lines_written"]')"
: > read.s; : > read.ms; : > preview.s; : > preview.ms; : > apply.s; : > apply.ms; : > full.s; : > full.ms
for _ in $(seq "$runs"); do
  direct_upload "$port" held.txt
  hub_job "/api/v1/registers/till/goods?wait=120" -X GET >> read.s
  json_field job.json 'j["elapsed_ms"]' >> read.ms
  sync_job preview till >> preview.s
  json_field job.json 'j["elapsed_ms"]' >> preview.ms
  counts=$(json_field job.json 'j["result"]["difference"]["counts"]')
  sync_job apply till >> apply.s
  [[ $(json_field job.json 'j["result"]["verified"]') == True ]] || { echo "apply not verified" >&2; exit 1; }
  json_field job.json 'j["elapsed_ms"]' >> apply.ms
  written=$(json_field job.json 'j["result"]["lines_written"]')
  verified=$(json_field job.json 'j["result"]["verified"]')
  hub_job "/api/v1/registers/till/goods?wait=120" --data-binary @desired.txt -H 'Content-Type: text/plain' >> full.s
  json_field job.json 'j["elapsed_ms"]' >> full.ms
done
printf '%-52s %s\n' "preview: the difference's counts" "$counts"
printf '%-52s %8.2f s (the job %.0f ms)\n' "the price list alone (command 3, GET .../goods)" "$(median < read.s)" "$(median < read.ms)"
printf '%-52s %8.2f s (the job %.0f ms)\n' "preview: one price-list read" "$(median < preview.s)" "$(median < preview.ms)"
printf '%-52s %8.2f s (the job %.0f ms)\n' "apply: read, $changed writes, read again" "$(median < apply.s)" "$(median < apply.ms)"
printf '%-52s %8d (verified: %s)\n' "apply: lines written" "$written" "$verified"
printf '%-52s %8.2f s (the job %.0f ms)\n' "full upload of the $count lines" "$(median < full.s)" "$(median < full.ms)"
printf '%-52s %8.2f\n' "apply / full upload" \
  "$(awk -v a="$(median < apply.s)" -v f="$(median < full.s)" 'BEGIN { print a / f }')"
hub_stop_all

echo "== rollouts to $registers registers holding the same goods, the first the canary"
json="["
for i in $(seq "$registers"); do
  emulator_start "$bin/varkel-emulator" "$scratch" "r$i" || exit 1
  direct_upload "$emulator_port" held.txt
  [[ $i -gt 1 ]] && json+=","
  json+=$(register "r$i" "$emulator_port")
done
json+="]"
start_hub "$bin/varkel-hub" fleet "$json" "\"state_dir\": \"$PWD/fleet.state\""
# A rollout of FILE's goods (as JSON: the list as the hub reads it back) to
# every register, followed to its end; the wall time in seconds to standard
# output, the rollout's last state in rollout.answer. Exits the script when
# the hub has no rollouts.
rollout() {
  local t0 t1 status loc
  "$python" - "$registers" "$1" > rollout.json <<'EOF'
import json, sys
goods = []
for line in open(sys.argv[2], encoding="cp852"):
    f = [v.strip('"') for v in line.rstrip("\r\n").split('","')]
    goods.append({"plu": int(f[0]), "name": f[1], "barcode": f[2], "price": f[3], "fixed_price": f[6] == "1",
                  "whole_quantities": f[7] == "1", "group": int(f[8]), "vat": int(f[9]), "packaging": int(f[10])})
n = int(sys.argv[1])
print(json.dumps({"goods": goods, "delete_missing": False, "registers": ["r%d" % i for i in range(1, n + 1)],
                  "canary": "r1", "stop_on_failure": True}))
EOF
  t0=$(now)
  status=$(curl -s -o rollout.answer -D rollout.headers -w '%{http_code}' -X POST --data-binary @rollout.json \
           -H 'Content-Type: application/json' "http://127.0.0.1:$hub_port/api/v1/rollouts")
  [[ $status == 201 ]] || { echo "rollouts: not in this hub (POST /api/v1/rollouts answered $status)" >&2; return 1; }
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' rollout.headers)
  while curl -s -o rollout.answer "http://127.0.0.1:$hub_port$loc"; grep -q '"state":"running"' rollout.answer; do
    sleep 0.2
  done
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}
rollout_line() {  # $1 what, $2 the rollout's file
  local seconds
  seconds=$(rollout "$2") || exit 0
  printf '%-52s %8.2f s, %s, %s of %d registers succeeded\n' "$1" "$seconds" "$(json_field rollout.answer 'j["state"]')" \
    "$(json_field rollout.answer 'sum(r["state"] == "succeeded" for r in j["registers"])')" "$registers"
}
# The first rollout writes every item (the quantity kinds are not known
# yet); the second finds the held list and writes the 100 that differ.
rollout_line "rollout: the held list, the first through the hub" held.txt
rollout_line "rollout: $changed changed prices" desired.txt
