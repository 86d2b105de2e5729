#!/usr/bin/env bash
# What varkel-hub keeps of the memory its large answers take: its resident
# size (VmRSS) at start, after an upload of LINES goods, after PRICE_LISTS
# read-outs of them (each answer a job whose result holds every goods), and
# after a goods sync preview of SYNC_LINES goods and LISTINGS job listings
# of up to 500 jobs each; with the size of one listing's answer, its median
# time and the listings' peak resident size. One register, emulated on
# 127.0.0.1.
# Usage: scripts/measure-hub-memory.sh [bin] [lines] [price_lists] [sync_lines] [listings]
# (bin, by default build/bin, must hold the release build of varkel,
# varkel-emulator and varkel-hub)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
lines=${2:-10000}
price_lists=${3:-20}
sync_lines=${4:-65535}
listings=${5:-14}

source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/hub.sh"
enter_scratch "$root" "$bin"

rss() { awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$hub_pid/status"; }
# GETs a job-making TARGET and follows the job until it has finished.
run_job() {
  local answer loc
  answer=$(curl -s -D headers.get "http://127.0.0.1:$hub_port$1")
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' headers.get)
  while :; do
    case "$answer" in
      *'"state":"succeeded"'* | *'"state":"failed"'*) return 0 ;;
    esac
    answer=$(curl -s "http://127.0.0.1:$hub_port$loc?wait=120")
  done
}

goods "$lines" > many.txt
goods "$sync_lines" > sync.txt
emulator_start "$bin/varkel-emulator" "$scratch" solo || exit 1
# A state folder of its own: the default one would keep the jobs of every run.
start_hub "$bin/varkel-hub" hub "[$(register solo "$emulator_port")]" "\"state_dir\": \"$scratch/hub.state\""
echo "at start: $(rss)"
hub_upload "$hub_port" solo many.txt
echo "after a $lines-goods upload: $(rss)"
for _ in $(seq "$price_lists"); do run_job "/api/v1/registers/solo/goods?wait=120"; done
echo "after $price_lists price lists of $lines goods: $(rss)"
answer=$(curl -s -X POST --data-binary @sync.txt -H 'Content-Type: text/plain' \
         "http://127.0.0.1:$hub_port/api/v1/registers/solo/goods/sync?mode=preview&wait=120")
case "$answer" in *'"state":"succeeded"'*) ;; *) echo "the sync did not succeed: ${answer:0:300}"; exit 1 ;; esac
echo "after a sync preview of $sync_lines goods: $(rss)"
# The peak from here on: writing 5 to clear_refs resets VmHWM to VmRSS.
echo 5 > "/proc/$hub_pid/clear_refs"
for i in $(seq "$listings"); do
  curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$hub_port/api/v1/jobs?limit=500" > listing
  read -r bytes seconds < listing
  echo "$seconds" >> listing.s
  [[ $i -eq 1 ]] && echo "one listing: $bytes bytes"
done
echo "a listing's time, median: $(median < listing.s) s"
echo "after $listings job listings: $(rss); their peak: $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' "/proc/$hub_pid/status")"
