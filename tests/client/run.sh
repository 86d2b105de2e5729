#!/usr/bin/env bash
# The API document as its users' tools take it: linted by Redocly's CLI
# (redocly.yaml), a TypeScript client generated from it (openapi-typescript
# and openapi-fetch), compiled by tsc and run against varkel-hub with two
# emulated registers, every answer validated against the document. The
# Node packages are those of package-lock.json, installed by
# scripts/install-node-packages.sh. Exits 77 (skipped) when node is absent.
# Usage: tests/client/run.sh BIN_DIR WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$1
work=$2
doc=$root/docs/openapi.json

if ! command -v node >/dev/null; then
  echo "SKIPPED: node is not on this machine; the API document's lint and generated client need Node 20 and npm"
  exit 77
fi
if ! bash "$root/scripts/install-node-packages.sh" --check; then
  echo "the Node packages of tests/client/package-lock.json are not installed: run scripts/install-node-packages.sh" >&2
  exit 1
fi
modules=$here/node_modules

rm -rf "$work"
mkdir -p "$work"

echo "== lint: redocly"
# Nothing leaves the machine: no usage report, no look for a newer version.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
status=0
"$modules/.bin/redocly" lint --config "$here/redocly.yaml" --format stylish "$doc" >"$work/lint.txt" 2>&1 || status=$?
# Its notices (in boxes) and blank lines left out.
grep -v '^[[:space:]]*$\|[║╔╚]' "$work/lint.txt" || true
((status == 0)) || { echo "docs/openapi.json does not pass the linter" >&2; exit 1; }

echo "== client: generated and compiled"
cp "$here"/src/*.ts "$here/tsconfig.json" "$work/"
ln -s "$modules" "$work/node_modules"
node "$here/generate.mjs" "$doc" "$work/api.d.ts"
"$modules/.bin/tsc" -p "$work"

echo "== client: against a hub with emulated registers"
# shellcheck source=scripts/lib/emulator.sh
source "$root/scripts/lib/emulator.sh"
hub_pid=
stop() {
  if [[ -n $hub_pid ]]; then
    kill "$hub_pid" 2>/dev/null || true
    wait "$hub_pid" 2>/dev/null || true
  fi
  emulator_stop_all
}
trap stop EXIT
emulator=$bin/varkel-emulator
"$emulator" add-plu --db "$work/till-1.db" --plu 1 --name "Chleb" --price 4.20 >/dev/null
"$emulator" add-plu --db "$work/till-1.db" --plu 2 --name "Maslo" --price 7.99 >/dev/null
emulator_start "$emulator" "$work" till-1
port1=$emulator_port
emulator_start "$emulator" "$work" till-2
port2=$emulator_port
cat >"$work/hub.json" <<JSON
{"listen": "127.0.0.1:0", "posnet_lng": "$root/data/posnet_pl.lng", "work_dir": "$work",
 "state_dir": "$work/state", "probe_seconds": 0,
 "registers": [{"id": "till-1", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": $port1},
               {"id": "till-2", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": $port2}]}
JSON
"$bin/varkel-hub" --settings "$work/hub.json" --ready-file "$work/hub.ready" 2>"$work/hub.log" &
hub_pid=$!
await_ready "$hub_pid" "$work/hub.ready" || { echo "the hub did not start:" >&2; cat "$work/hub.log" >&2; exit 1; }
node "$work/out/main.js" "http://127.0.0.1:$ready_port" "$doc" "$root/examples/towary.txt" || {
  echo "the hub's log:" >&2
  tail -20 "$work/hub.log" >&2
  exit 1
}
