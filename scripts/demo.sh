#!/usr/bin/env bash
# The main job on the emulated register: builds the tool and varkel-emulator,
# starts the emulator on 127.0.0.1 with a fresh database and a few sales,
# uploads examples/towary.txt (command 1 over LAN), reads the price list (3)
# and the sales (2) back; uploads returnable packaging (16) and reads its
# sales and returns (9); uploads barcodes (12), reads them (11) and deletes
# one item's (14); shows a refused upload; and reads the price list once
# more through varkel-hub with one HTTP call. Every exchange file and
# ERROR.PSN is shown decoded for the terminal. Debian 12, as root (missing
# packages are installed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-packages.sh build demo

echo "== building varkel, varkel-emulator and varkel-hub"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target varkel varkel-emulator varkel-hub >/dev/null

source scripts/lib/emulator.sh
scratch=$(mktemp -d)
hub_pid=
cleanup() {
  if [[ -n "$hub_pid" ]]; then
    kill "$hub_pid" 2>/dev/null || true
    wait "$hub_pid" 2>/dev/null || true
  fi
  emulator_stop_all
  rm -rf "$scratch"
}
trap cleanup EXIT

emulator="$root/build/bin/varkel-emulator"
db="$scratch/register.db"
echo "== a fresh register with a few sales of goods 1, 2 and 5"
"$emulator" add-plu --db "$db" --plu 1 --name "Chleb" --price 4.20
"$emulator" add-plu --db "$db" --plu 2 --name "Maslo" --price 7.99
"$emulator" add-plu --db "$db" --plu 5 --name "Woda" --price 1.99
"$emulator" sell --db "$db" --plu 1 --quantity 2 --value 8.40
"$emulator" sell --db "$db" --plu 2 --quantity 1 --value 7.99
"$emulator" sell --db "$db" --plu 5 --quantity 6 --value 11.94

emulator_start "$emulator" "$scratch" register || exit 1  # serves $db
port=$emulator_port
echo "== varkel-emulator listening on 127.0.0.1:$port"

cp data/posnet_pl.lng examples/towary.txt examples/opakowania.txt examples/kody.txt "$scratch"/
cd "$scratch"

# Exchange files and ERROR.PSN carry their Polish letters in code page 852.
show() {
  echo "-- $1 (code page 852 shown as UTF-8):"
  iconv -f CP852 -t UTF-8 "$1" | sed 's/\r$//; s/^/   /'
}
run() {
  echo
  echo "\$ varkel neo LAN 127.0.0.1 $port 5000 $1 $2"
  "$root/build/bin/varkel" neo LAN 127.0.0.1 "$port" 5000 "$1" "$2"
  if [[ -f ERROR.PSN ]]; then show ERROR.PSN; else echo "   (no ERROR.PSN: no error)"; fi
}

echo
show towary.txt
run 1 towary.txt
run 3 cennik.txt
[[ -f cennik.txt ]] && show cennik.txt
run 2 sprzedaz.txt
[[ -f sprzedaz.txt ]] && show sprzedaz.txt

echo
echo "== returnable packaging: upload, then a few sales and returns at the register"
show opakowania.txt
run 16 opakowania.txt
"$emulator" pack-sale --db "$db" --number 1 --quantity 24 --value 12.00
"$emulator" pack-return --db "$db" --number 1 --quantity 10 --value 5.00
"$emulator" pack-sale --db "$db" --number 2 --quantity 2 --value 24.00
run 9 opakowania-sprzedaz.txt
[[ -f opakowania-sprzedaz.txt ]] && show opakowania-sprzedaz.txt

echo
echo "== barcodes: upload (the last line deletes one), read out, delete goods item 4's"
show kody.txt
run 12 kody.txt
run 11 kody-odczyt.txt
[[ -f kody-odczyt.txt ]] && show kody-odczyt.txt
run 14 4
run 11 kody-odczyt.txt
[[ -f kody-odczyt.txt ]] && show kody-odczyt.txt

echo
echo "== a line the register refuses (VAT rate 9): the upload stops there and ERROR.PSN tells why"
printf '"9","Sok jabłkowy 1l","","2.50","","","1","1","1","9","0",""\r\n' | iconv -f UTF-8 -t CP852 > zle.txt
run 1 zle.txt
echo
echo
echo "== the same register through varkel-hub: one HTTP call reads the price list as JSON"
cat > "$scratch/hub.json" <<EOF
{"listen": "127.0.0.1:0", "posnet_lng": "$root/data/posnet_pl.lng", "work_dir": "$scratch",
 "state_dir": "$scratch/state",
 "registers": [{"id": "demo", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": $port}]}
EOF
"$root/build/bin/varkel-hub" --settings "$scratch/hub.json" --ready-file "$scratch/hub.ready" 2>"$scratch/hub.log" &
hub_pid=$!
await_ready "$hub_pid" "$scratch/hub.ready" || { echo "the hub did not start"; cat "$scratch/hub.log"; exit 1; }
hub_port=$ready_port
echo "\$ curl 'http://127.0.0.1:$hub_port/api/v1/registers/demo/goods?wait=30'"
curl -s "http://127.0.0.1:$hub_port/api/v1/registers/demo/goods?wait=30"
echo
echo "   (a job: its state, the price list as JSON in \"result\", ERROR.PSN as JSON in \"errors\"; see docs/hub.md)"
kill "$hub_pid"
wait "$hub_pid" || true
hub_pid=

echo
echo "== stopping the emulator"
