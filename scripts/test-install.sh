#!/usr/bin/env bash
# The install test: builds the Debian package (scripts/build-package.sh)
# in a release build folder, checks it with lintian (no error allowed), unpacks it into
# a scratch root and runs what it installed there, as a user would: the
# installed varkel against the installed varkel-emulator, one upload
# (command 1), one price-list read-out (command 3) and the installed
# varkel-read of two listed items, from a folder holding only the installed
# posnet_pl.lng and an example file, LD_LIBRARY_PATH unset; then the
# installed varkel-hub, which runs the installed varkel, reads the price
# list back over HTTP. Also checks the run paths, the man pages,
# the systemd units, the clean stops on SIGTERM, and a plain
# `cmake --install`.
# Usage: scripts/test-install.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)"
unset LD_LIBRARY_PATH

source "$root/scripts/lib/emulator.sh"
scratch=$(mktemp -d)
hub_pid=
cleanup() {
  if [[ -n "$hub_pid" ]]; then kill "$hub_pid" 2>/dev/null || true; fi
  emulator_stop_all
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "test-install: $*" >&2; exit 1; }
started=$SECONDS

echo "-- package"
deb=$(bash "$root/scripts/build-package.sh" "$build" | tail -1)
echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes"

echo "-- lintian"
lintian_status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" | sed 's/^/   /' || true
[[ $lintian_status == 0 ]] || fail "lintian reports errors"

echo "-- unpack"
dest="$scratch/root"
dpkg-deb -x "$deb" "$dest"
bin="$dest/usr/bin"
version=$(dpkg-deb -f "$deb" Version)
for program in varkel-emulator varkel-hub; do
  [[ "$("$bin/$program" --version)" == "$program $version" ]] ||
    fail "$program --version does not say the package's version $version"
done

echo "-- run paths"
dynamic() { readelf -d "$1" | sed -n "s/.*($2) *[^[]*\[\(.*\)\]$/\1/p"; }
for program in varkel varkel-read; do
  [[ "$(dynamic "$bin/$program" RUNPATH)" == '$ORIGIN/../lib/varkel' ]] || fail "$program: RUNPATH is not \$ORIGIN/../lib/varkel"
  [[ "$(dynamic "$bin/$program" NEEDED | grep -c '^lib\(posnet\|hlapi\)\.so$')" == 2 ]] ||
    fail "$program does not need both device libraries by soname"
done
[[ "$(dynamic "$dest/usr/lib/varkel/libhlapi.so" RUNPATH)" == '$ORIGIN' ]] || fail "libhlapi.so: RUNPATH is not \$ORIGIN"
for file in "$bin/varkel" "$bin/varkel-read" "$bin/varkel-emulator" "$bin/varkel-hub" "$dest"/usr/lib/varkel/*.so; do
  [[ -z "$(dynamic "$file" RPATH)" ]] || fail "$file has a DT_RPATH, which would go before LD_LIBRARY_PATH"
done
# Without LD_LIBRARY_PATH the installed pair is loaded; with it, the pair it names.
resolved() { realpath "$(env "$@" ldd "$bin/varkel" | sed -n "s/^\tlibposnet.so => \(.*\) (.*/\1/p")"; }
[[ "$(resolved)" == "$dest/usr/lib/varkel/libposnet.so" ]] || fail "varkel does not find the installed libposnet.so: $(resolved)"
mkdir "$scratch/other-pair"
cp "$dest"/usr/lib/varkel/*.so "$scratch/other-pair/"
[[ "$(resolved LD_LIBRARY_PATH="$scratch/other-pair")" == "$scratch/other-pair/libposnet.so" ]] ||
  fail "a pair named on LD_LIBRARY_PATH does not go first"

echo "-- man pages"
sh "$root/man/check-pages.sh" "$dest"/usr/share/man/man1/varkel.1.gz "$dest"/usr/share/man/man1/varkel-read.1.gz \
  "$dest"/usr/share/man/man1/varkel-emulator.1.gz "$dest"/usr/share/man/man1/varkel-hub.1.gz

echo "-- systemd units"
units="$dest/usr/lib/systemd/system"
grep -qx 'ExecStart=/usr/bin/varkel-emulator --db /var/lib/varkel/register.db --tcp ${VARKEL_EMULATOR_LISTEN}' "$units/varkel-emulator.service" ||
  fail "the unit does not start /usr/bin/varkel-emulator on /var/lib/varkel"
grep -qx 'ExecStart=/usr/bin/varkel-hub --settings /etc/varkel/hub.json' "$units/varkel-hub.service" ||
  fail "the unit does not start /usr/bin/varkel-hub on /etc/varkel/hub.json"
# systemd-analyze checks that the program and the man page a unit names
# exist: a copy of each unit names the program in the scratch root, and man
# looks there for the page.
mkdir "$scratch/unit"
for unit in varkel-emulator.service varkel-hub.service; do
  sed "s|^ExecStart=/usr/bin/|ExecStart=$bin/|; s|file:/usr/share/doc/|file:$dest/usr/share/doc/|" "$units/$unit" >"$scratch/unit/$unit"
  analysis=$(MANPATH="$dest/usr/share/man" SYSTEMD_LOG_COLOR=0 systemd-analyze verify "$scratch/unit/$unit" 2>&1) ||
    { echo "$analysis"; fail "systemd-analyze verify $unit failed"; }
  [[ -z "$analysis" ]] || { echo "$analysis"; fail "systemd-analyze verify complains about $unit"; }
done

echo "-- the installed varkel against the installed varkel-emulator"
db="$scratch/register.db"
emulator_start "$bin/varkel-emulator" "$scratch" register || fail "the installed varkel-emulator did not start"
port=$emulator_port

work="$scratch/work"
mkdir "$work"
cp "$dest/usr/share/varkel/posnet_pl.lng" "$dest/usr/share/doc/varkel/examples/towary.txt" "$work/"
run() {
  (cd "$work" && "$bin/varkel" neo LAN 127.0.0.1 "$port" 5000 "$@") >"$scratch/varkel.out" 2>&1
  [[ ! -s "$scratch/varkel.out" ]] || { cat "$scratch/varkel.out"; fail "varkel $* printed something"; }
  [[ ! -e "$work/ERROR.PSN" ]] || { iconv -f CP852 -t UTF-8 "$work/ERROR.PSN"; fail "varkel $* recorded an error"; }
}
run 1 towary.txt
run 3 cennik.txt
# The price list gives back each goods line's first eleven fields, with
# field 8 always "0", every line ended by CR LF.
awk 'BEGIN { FS = OFS = "\",\"" } { sub(/\r$/, ""); $8 = "0"; line = $1; for (i = 2; i <= 11; i++) line = line OFS $i; printf "%s\"\r\n", line }' \
  "$work/towary.txt" >"$scratch/expected.txt"
cmp "$scratch/expected.txt" "$work/cennik.txt" || fail "the price list read back differs from the goods uploaded"

echo "-- the installed varkel-read against the installed varkel-emulator"
# The last and the first item of the price list, in that order: their lines
# as the price list gave them.
first=$(head -n 1 "$work/cennik.txt")
last=$(tail -n 1 "$work/cennik.txt")
plu() { printf '%s' "$1" | LC_ALL=C sed 's/^"\([0-9]*\)".*/\1/'; }
printf '%s\n%s\n' "$(plu "$last")" "$(plu "$first")" >"$work/lista.txt"
(cd "$work" && "$bin/varkel-read" neo LAN 127.0.0.1 "$port" 5000 goods lista.txt wybrane.txt) >"$scratch/read.out" 2>&1
[[ ! -s "$scratch/read.out" ]] || { cat "$scratch/read.out"; fail "varkel-read printed something"; }
[[ ! -e "$work/ERROR.PSN" ]] || { iconv -f CP852 -t UTF-8 "$work/ERROR.PSN"; fail "varkel-read recorded an error"; }
printf '%s\n%s\n' "$last" "$first" | cmp - "$work/wybrane.txt" || fail "varkel-read's lines differ from the price list's"

echo "-- the installed varkel-hub, running the installed varkel"
cat >"$scratch/hub.json" <<SETTINGS
{"listen": "127.0.0.1:0", "work_dir": "$scratch",
 "registers": [{"id": "till-1", "model": "neo", "link": "LAN", "host": "127.0.0.1", "tcp_port": $port, "timeout": 5000}]}
SETTINGS
"$bin/varkel-hub" --settings "$scratch/hub.json" --ready-file "$scratch/hub-ready" 2>"$scratch/hub.log" &
hub_pid=$!
await_ready "$hub_pid" "$scratch/hub-ready" || { cat "$scratch/hub.log"; fail "varkel-hub did not start"; }
hub="http://127.0.0.1:$ready_port"
curl -sf "$hub/api/v1/registers/till-1/goods?wait=60" >"$scratch/hub-job.json" || fail "the hub did not read the price list"
file_path=$(python3 -c 'import json, sys; job = json.load(open(sys.argv[1])); print(job["exchange_file"] if job["state"] == "succeeded" else "")' \
            "$scratch/hub-job.json")
[[ -n "$file_path" ]] || { cat "$scratch/hub-job.json"; fail "the hub's price-list job did not succeed"; }
curl -sf "$hub$file_path" >"$scratch/hub-cennik.txt" || fail "the hub did not give the job's exchange file"
cmp "$work/cennik.txt" "$scratch/hub-cennik.txt" || fail "the hub's price list differs from the tool's"
kill -TERM "$hub_pid"
status=0
wait "$hub_pid" || status=$?
hub_pid=
[[ $status == 0 ]] || { cat "$scratch/hub.log"; fail "the hub exited with $status on SIGTERM"; }

echo "-- SIGTERM"
status=0
emulator_stop "$emulator_pid" || status=$?
[[ $status == 0 ]] || fail "the emulator exited with $status on SIGTERM"
[[ ! -e "$db-wal" ]] || fail "the emulator left its write-ahead log behind: the database was not closed"
[[ "$("$bin/varkel-emulator" dump --db "$db" | grep -c '^goods ')" == "$(wc -l <"$work/towary.txt")" ]] ||
  fail "the goods uploaded are not all in the database after SIGTERM"

echo "-- cmake --install into a prefix"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/varkel bin/varkel-read bin/varkel-emulator bin/varkel-hub lib/varkel/libposnet.so lib/varkel/libhlapi.so \
            share/varkel/posnet_pl.lng share/man/man1/varkel.1.gz share/man/man1/varkel-read.1.gz \
            share/man/man1/varkel-hub.1.gz share/doc/varkel/examples/towary.txt \
            share/doc/varkel/examples/hub.json; do
  [[ -e "$prefix/$file" ]] || fail "cmake --install put no $file under the prefix"
done
for program in varkel varkel-read; do
  [[ "$(dynamic "$prefix/bin/$program" RUNPATH)" == '$ORIGIN/../lib/varkel' ]] || fail "installed $program: wrong RUNPATH"
done
for program in varkel-emulator varkel-hub; do
  grep -q "^ExecStart=$prefix/bin/$program " "$prefix/lib/systemd/system/$program.service" ||
    fail "the $program unit installed under the prefix does not name the program there"
done

echo "-- install test passed in $((SECONDS - started)) s"
