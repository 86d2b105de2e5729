#!/usr/bin/env bash
# Uploads 10,000 goods (command 1) to varkel-emulator over TCP on 127.0.0.1
# and compares the tool's own CPU time (user + system) with the upload's wall
# time; the rest of the wall time is the register's (and the wire's).
# Usage: scripts/measure-upload.sh [lines] [runs]   (build/ must hold the
# release build of varkel and varkel-emulator)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lines=${1:-10000}
runs=${2:-3}
varkel="$root/build/bin/varkel"
emulator="$root/build/bin/varkel-emulator"
[[ -x "$varkel" && -x "$emulator" ]] || { echo "build varkel and varkel-emulator first"; exit 1; }

source "$root/scripts/lib/emulator.sh"
scratch=$(mktemp -d)
cleanup() {
  stop_emulator
  rm -rf "$scratch"
}
trap cleanup EXIT
cp "$root/data/posnet_pl.lng" "$scratch"/
cd "$scratch"

# PLU numbers 1..lines (at most 65535), a name with Polish letters in code
# page 852, a unique 13-digit barcode.
awk -v n="$lines" 'BEGIN {
  for (i = 1; i <= n; i++)
    printf "\"%d\",\"Towar %d \210\245ka\",\"59%011d\",\"%d.%02d\",\"\",\"\",\"1\",\"%d\",\"%d\",\"%d\",\"0\",\"\"\r\n",
           i, i, i, i % 1000, i % 100, i % 2, i % 256, i % 7
}' > towary.txt

start_emulator "$emulator" "$scratch/register.db" "$scratch"

echo "upload of $lines goods over TCP, $runs runs"
printf '%-5s %10s %10s %10s %8s\n' run wall_s user_s sys_s cpu_%
for run in $(seq "$runs"); do
  rm -f ERROR.PSN
  # bash's `time` gives the child's elapsed, user and system seconds.
  TIMEFORMAT='%R %U %S'
  t=$( { time "$varkel" neo LAN 127.0.0.1 "$port" 60000 1 towary.txt >/dev/null; } 2>&1 )
  read -r wall user sys <<<"$t"
  [[ -f ERROR.PSN ]] && { iconv -f CP852 -t UTF-8 ERROR.PSN; exit 1; }
  awk -v r="$run" -v w="$wall" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-5s %10.3f %10.3f %10.3f %8.2f\n", r, w, u, s, 100 * (u + s) / w }'
done
