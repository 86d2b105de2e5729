#!/usr/bin/env bash
# Installs the Node packages of the API document's tests (the linter, the
# client generator, tsc, Ajv: tests/client/package-lock.json) into
# tests/client/node_modules with `npm ci`, from the npm registry; does
# nothing, and needs no network, when the installed ones are those of the
# lock file. Without node or npm it says so and does nothing: those tests
# are then skipped. With --check, only tells (status 0 or 1) whether the
# installed packages are the lock file's.
# Usage: scripts/install-node-packages.sh [--check]
set -euo pipefail
dir=$(cd "$(dirname "$0")/../tests/client" && pwd)
stamp=$dir/node_modules/.varkel-lock-sha256
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
installed() { [[ -f $stamp && $(cat "$stamp") == "$want" ]]; }

if [[ ${1:-} == --check ]]; then
  installed
  exit
fi
installed && exit 0
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "== no node or npm on this machine: the API document's lint and generated client will be skipped"
  exit 0
fi
echo "== installing the Node packages of tests/client/package-lock.json"
# npm ci empties node_modules first, the stamp with it.
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
echo "$want" >"$stamp"
