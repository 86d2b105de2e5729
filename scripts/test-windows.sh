#!/usr/bin/env bash
# The Windows stage of the full test run (as root on Debian 12): installs
# the cross compilers, wine64 and the Polish locale when missing, and
# SQLite's amalgamation (scripts/fetch-sqlite.sh); builds the
# 32-bit and 64-bit Windows programs with mingw-w64 and checks their imports
# and exports; runs the 64-bit unit tests under wine64; packs both ZIPs; and
# runs every command from the unpacked 64-bit ZIP, with no other file beside
# it, against the Linux emulator, byte for byte as the Linux tool; and the
# hub from that ZIP against the Linux hub.
# The 32-bit programs are built and checked, not run: the build machines'
# kernels run no 32-bit programs, under Wine or not.
# Usage: scripts/test-windows.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR (default build) gives the Linux varkel and
#   varkel-emulator of the comparison; they are built there when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
linux_build=${1:-build}
start=$SECONDS
lap=$SECONDS
took() {
  echo "-- $1: $((SECONDS - lap)) s"
  lap=$SECONDS
}

bash scripts/install-packages.sh windows
bash scripts/polish-locale.sh
sqlite_source=$(bash scripts/fetch-sqlite.sh)
took "packages"

if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARKEL_WERROR=ON >/dev/null
fi
cmake --build "$linux_build" -j "$JOBS" --target varkel varkel-emulator varkel-hub >/dev/null
took "Linux varkel, varkel-emulator and varkel-hub"

# 32-bit, the platform of the back-office programs.
cmake --preset windows-x86 -DVARKEL_WERROR=ON -DVARKEL_SQLITE_SOURCE="$sqlite_source" >/dev/null
cmake --build build-windows-x86 -j "$JOBS"
ctest --test-dir build-windows-x86 --output-on-failure
(cd build-windows-x86 && cpack -G ZIP >/dev/null)
took "32-bit build, checks and ZIP"

cmake --preset windows-x64 -DVARKEL_WERROR=ON -DVARKEL_SQLITE_SOURCE="$sqlite_source" >/dev/null
cmake --build build-windows-x64 -j "$JOBS"
took "64-bit build"
ctest --test-dir build-windows-x64 -j "$JOBS" --output-on-failure --timeout 600
(cd build-windows-x64 && cpack -G ZIP >/dev/null)
took "64-bit checks and unit tests under wine64, ZIP"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
zip=(build-windows-x64/varkel-*-windows-x64.zip)
cmake -E chdir "$unpacked" cmake -E tar xf "$PWD/${zip[0]}"
folder=("$unpacked"/varkel-*-windows-x64)
echo "package: $(cd "${folder[0]}" && ls | tr '\n' ' ')"
bash scripts/windows-e2e.sh "$linux_build" "${folder[0]}"
took "every command from the unpacked ZIP under wine64"
bash scripts/windows-hub-e2e.sh "$linux_build" "${folder[0]}"
took "varkel-hub.exe from the unpacked ZIP under wine64"
echo "== Windows stage took $((SECONDS - start)) s"
