#!/usr/bin/env bash
# What a monitor's health checks cost the hub's work: price lists read from
# one emulated register through the hub, quiet and while FLOODERS callers
# ask /api/v1/health as fast as they can (kept-alive connections), with the
# health calls' rate, and what the state folder grew by in the flood's first
# second, before any price list (the health calls' own writes).
# Usage: scripts/measure-hub-health.sh [hub_binary] [reads] [flooders]
# (build/ must hold the release build of varkel, varkel-emulator, varkel-hub;
# another hub binary may be named to compare builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
hub_bin=$(realpath "${1:-$bin/varkel-hub}")
reads=${2:-20}
flooders=${3:-4}

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

goods 100 > goods.txt
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
VARKEL_TOOL="$bin/varkel" start_hub "$hub_bin" hub "[$(register solo "$emulator_port")]" "\"state_dir\": \"$PWD/state\""
hub_upload "$hub_port" solo goods.txt

price_lists() {  # $1: where the times go, in ms
  : > "$1"
  for _ in $(seq "$reads"); do
    curl -sS -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$hub_port/api/v1/registers/solo/goods?wait=60" |
      awk '{ print $1 * 1000 }' >> "$1"
  done
}
state_bytes() { du -sb state | cut -f1; }
range() { sort -n "$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f-%.1f", lo, hi }'; }

price_lists quiet.ms
before=$(state_bytes)
python3 - "$hub_port" "$flooders" <<'PY' > flood.out &
import http.client, os, sys, threading, time
port, n = int(sys.argv[1]), int(sys.argv[2])
counts = [0] * n
def flood(i):
    c = http.client.HTTPConnection("127.0.0.1", port)
    while not os.path.exists("flood.stop"):
        c.request("GET", "/api/v1/health")
        c.getresponse().read()
        counts[i] += 1
t0 = time.time()
threads = [threading.Thread(target=flood, args=(i,)) for i in range(n)]
for t in threads: t.start()
for t in threads: t.join()
print(sum(counts), time.time() - t0)
PY
flood_pid=$!
sleep 1
alone=$(state_bytes)
price_lists flood.ms
touch flood.stop
wait "$flood_pid"
read -r calls seconds < flood.out
printf 'price list, median of %d: quiet %.1f ms (%s), under %d health flooders %.1f ms (%s)\n' \
  "$reads" "$(median < quiet.ms)" "$(range quiet.ms)" "$flooders" "$(median < flood.ms)" "$(range flood.ms)"
printf 'health calls: %d in %.1f s (%.0f/s); the state folder grew by %d bytes in the first second of health calls alone\n' \
  "$calls" "$seconds" "$(awk -v c="$calls" -v s="$seconds" 'BEGIN { print c / s }')" $((alone - before))
