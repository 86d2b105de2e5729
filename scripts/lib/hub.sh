# Measuring varkel-hub from the scripts: goods files, hubs started on
# emulated registers, uploads through them and the figures' arithmetic.
# Sourced after scripts/lib/emulator.sh, not run; the calls work in the
# current directory, which holds posnet_pl.lng.
#
#   goods N                 a goods file of N lines on standard output: PLU
#                           1..N (at most 65535), a name with Polish letters
#                           in code page 852, a unique 13-digit barcode
#   register ID PORT        a register's settings entry for an emulator on PORT
#   serial_register ID SPEED DEVICE
#                           a register's settings entry for an emulator's
#                           pseudo-terminal DEVICE, as COM7 at SPEED baud
#   start_hub BIN NAME REGISTERS [SETTINGS]
#                           starts the hub BIN with the registers (a JSON
#                           array) and any further settings (JSON members,
#                           "a": 1, "b": 2), its output in NAME.log; sets
#                           hub_pid and hub_port. Exits the script when the
#                           hub does not start. Its runs go under NAME.work.
#   hub_upload PORT ID FILE uploads FILE to register ID through the hub on
#                           PORT and waits for the job; fails on a failed job.
#                           The request's own time (curl's total, not its
#                           start-up) goes to request.ms.ID, in ms
#   fleet_upload PORT FILE IDS...
#                           every register uploads FILE at once; prints the
#                           wall time in seconds
#   enter_scratch ROOT BIN  checks that BIN holds varkel, varkel-emulator and
#                           varkel-hub; makes a scratch directory (scratch),
#                           with ROOT's posnet_pl.lng, and goes there; at
#                           the script's exit every hub and emulator started
#                           here is stopped and the directory removed
#   hub_job PATH [CURL...]  POSTs to PATH on the hub on hub_port (the CURL
#                           options added) and follows the job to its end;
#                           its last JSON goes to job.json, the wall time in
#                           seconds to standard output (the clock stops when
#                           the finished job has come). Fails on a job that
#                           did not succeed
#   json_field FILE EXPR    a Python expression on the JSON document `j` in
#                           FILE
#   median                  the median of the numbers on standard input
#   now                     seconds since the epoch, with nanoseconds

hub_pids=()
# Not a shim that starts a shell first: it runs between the timed requests.
python=${python:-/usr/bin/python3}

enter_scratch() {
  local p
  for p in varkel varkel-emulator varkel-hub; do
    [[ -x "$2/$p" ]] || { echo "build $p first (release)"; exit 1; }
  done
  scratch=$(mktemp -d)
  trap 'hub_stop_all; emulator_stop_all; rm -rf "$scratch"' EXIT
  cp "$1/data/posnet_pl.lng" "$scratch"/
  cd "$scratch"
}

goods() {
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++)
      printf "\"%d\",\"Towar %d \210\245ka\",\"59%011d\",\"%d.%02d\",\"\",\"\",\"1\",\"%d\",\"%d\",\"%d\",\"0\",\"\"\r\n",
             i, i, i, i % 1000, i % 100, i % 2, i % 256, i % 7
  }'
}

register() { printf '{"id": "%s", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": %s, "timeout": 60000}' "$1" "$2"; }
serial_register() {
  printf '{"id": "%s", "model": "neo", "link": "COM", "port": 7, "speed": %s, "device": "%s", "timeout": 60000}' "$1" "$2" "$3"
}

start_hub() {
  local bin=$1 name=$2 registers=$3 more=${4:+, $4}
  rm -f "$name.ready"
  mkdir -p "$name.work"
  printf '{"listen": "127.0.0.1:0", "varkel": "%s", "posnet_lng": "%s", "work_dir": "%s", "queue_limit": 4%s,\n "registers": %s}\n' \
    "${VARKEL_TOOL:-$(dirname "$bin")/varkel}" "$PWD/posnet_pl.lng" "$PWD/$name.work" "$more" "$registers" > "$name.json"
  "$bin" --settings "$name.json" --ready-file "$name.ready" >/dev/null 2>"$name.log" &
  hub_pid=$!
  hub_pids+=("$hub_pid")
  await_ready "$hub_pid" "$name.ready" || { echo "the hub $bin did not start"; cat "$name.log"; exit 1; }
  hub_port=$ready_port
}

hub_upload() {
  local port=$1 id=$2 file=$3 answer loc
  answer=$(curl -s -D "headers.$id" -w '\n%{time_total}' -X POST --data-binary @"$file" -H 'Content-Type: text/plain' \
           "http://127.0.0.1:$port/api/v1/registers/$id/goods?wait=120")
  awk -v t="${answer##*$'\n'}" 'BEGIN { print t * 1000 }' > "request.ms.$id"
  answer=${answer%$'\n'*}
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' "headers.$id")
  while :; do
    case "$answer" in
      *'"state":"succeeded"'*) return 0 ;;
      *'"state":"failed"'*) echo "job $loc failed: $answer" >&2; return 1 ;;
    esac
    answer=$(curl -s "http://127.0.0.1:$port$loc?wait=120")
  done
}

fleet_upload() {
  local port=$1 file=$2 t0 t1 p
  shift 2
  local uploads=()
  t0=$(now)
  for id in "$@"; do hub_upload "$port" "$id" "$file" & uploads+=($!); done
  for p in "${uploads[@]}"; do wait "$p"; done
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

hub_job() {
  local path=$1 t0 t1 loc
  shift
  t0=$(now)
  curl -s -D job.headers -o job.json -X POST "$@" "http://127.0.0.1:$hub_port$path"
  loc=$(sed -n 's/^Location: \(.*\)\r$/\1/p' job.headers)
  [[ -n $loc ]] || { echo "POST $path: $(cat job.json)" >&2; return 1; }
  while grep -q '"state":"\(queued\|running\)"' job.json; do
    curl -s -o job.json "http://127.0.0.1:$hub_port$loc?wait=120"
  done
  t1=$(now)
  grep -q '"state":"succeeded"' job.json || { echo "job $loc: $(head -c 2000 job.json)" >&2; return 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

json_field() {
  "$python" -c 'import json, sys; j = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

hub_stop_all() {
  local p
  for p in "${hub_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${hub_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  hub_pids=()
}
