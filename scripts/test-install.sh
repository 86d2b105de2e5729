#!/usr/bin/env bash
# The install test: builds the Debian package (scripts/build-package.sh)
# in a release build folder, checks it with lintian (no error allowed), unpacks it into
# a scratch root and runs what it installed there, as a user would: the
# installed varkel against the installed varkel-emulator, one upload
# (command 1) and one price-list read-out (command 3), from a folder holding
# only the installed posnet_pl.lng and an example file, LD_LIBRARY_PATH
# unset. Also checks the run paths, the man pages, the systemd unit, the
# emulator's clean stop on SIGTERM, and a plain `cmake --install`.
# Usage: scripts/test-install.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)"
unset LD_LIBRARY_PATH

source "$root/scripts/lib/emulator.sh"
scratch=$(mktemp -d)
cleanup() {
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
[[ "$("$bin/varkel-emulator" --version)" == "varkel-emulator $version" ]] ||
  fail "varkel-emulator --version does not say the package's version $version"

echo "-- run paths"
dynamic() { readelf -d "$1" | sed -n "s/.*($2) *[^[]*\[\(.*\)\]$/\1/p"; }
[[ "$(dynamic "$bin/varkel" RUNPATH)" == '$ORIGIN/../lib/varkel' ]] || fail "varkel: RUNPATH is not \$ORIGIN/../lib/varkel"
[[ "$(dynamic "$dest/usr/lib/varkel/libhlapi.so" RUNPATH)" == '$ORIGIN' ]] || fail "libhlapi.so: RUNPATH is not \$ORIGIN"
for file in "$bin/varkel" "$bin/varkel-emulator" "$dest"/usr/lib/varkel/*.so; do
  [[ -z "$(dynamic "$file" RPATH)" ]] || fail "$file has a DT_RPATH, which would go before LD_LIBRARY_PATH"
done
[[ "$(dynamic "$bin/varkel" NEEDED | grep -c '^lib\(posnet\|hlapi\)\.so$')" == 2 ]] || fail "varkel does not need both device libraries by soname"
# Without LD_LIBRARY_PATH the installed pair is loaded; with it, the pair it names.
resolved() { realpath "$(env "$@" ldd "$bin/varkel" | sed -n "s/^\tlibposnet.so => \(.*\) (.*/\1/p")"; }
[[ "$(resolved)" == "$dest/usr/lib/varkel/libposnet.so" ]] || fail "varkel does not find the installed libposnet.so: $(resolved)"
mkdir "$scratch/other-pair"
cp "$dest"/usr/lib/varkel/*.so "$scratch/other-pair/"
[[ "$(resolved LD_LIBRARY_PATH="$scratch/other-pair")" == "$scratch/other-pair/libposnet.so" ]] ||
  fail "a pair named on LD_LIBRARY_PATH does not go first"

echo "-- man pages"
sh "$root/man/check-pages.sh" "$dest"/usr/share/man/man1/varkel.1.gz "$dest"/usr/share/man/man1/varkel-emulator.1.gz

echo "-- systemd unit"
unit="$dest/usr/lib/systemd/system/varkel-emulator.service"
grep -qx 'ExecStart=/usr/bin/varkel-emulator --db /var/lib/varkel/register.db --tcp ${VARKEL_EMULATOR_LISTEN}' "$unit" ||
  fail "the unit does not start /usr/bin/varkel-emulator on /var/lib/varkel"
# systemd-analyze checks that the program and the man page the unit names
# exist: a copy of the unit names the program in the scratch root, and man
# looks there for the page.
mkdir "$scratch/unit"
sed "s|^ExecStart=/usr/bin/|ExecStart=$bin/|" "$unit" >"$scratch/unit/varkel-emulator.service"
analysis=$(MANPATH="$dest/usr/share/man" SYSTEMD_LOG_COLOR=0 systemd-analyze verify "$scratch/unit/varkel-emulator.service" 2>&1) ||
  { echo "$analysis"; fail "systemd-analyze verify failed"; }
[[ -z "$analysis" ]] || { echo "$analysis"; fail "systemd-analyze verify complains"; }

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
for file in bin/varkel bin/varkel-emulator lib/varkel/libposnet.so lib/varkel/libhlapi.so share/varkel/posnet_pl.lng \
            share/man/man1/varkel.1.gz share/doc/varkel/examples/towary.txt; do
  [[ -e "$prefix/$file" ]] || fail "cmake --install put no $file under the prefix"
done
[[ "$(dynamic "$prefix/bin/varkel" RUNPATH)" == '$ORIGIN/../lib/varkel' ]] || fail "installed varkel: wrong RUNPATH"
grep -q "^ExecStart=$prefix/bin/varkel-emulator " "$prefix/lib/systemd/system/varkel-emulator.service" ||
  fail "the unit installed under the prefix does not name the program there"

echo "-- install test passed in $((SECONDS - started)) s"
