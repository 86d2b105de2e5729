#!/usr/bin/env bash
# The Windows stage of the full test run (as root on Debian 12): installs
# the cross compilers, wine64, wine32:i386 (scripts/wine32.sh, which also
# makes 32-bit programs run where the kernel refuses them) and the Polish
# locale when missing, and SQLite's amalgamation (scripts/fetch-sqlite.sh);
# builds the 32-bit and 64-bit Windows programs with mingw-w64 and checks
# their imports and exports; runs each architecture's unit tests under its
# own Wine in a prefix of its own (a test program passes only on its own
# closing line, cmake/run-test-program.sh); packs both ZIPs; and from each
# unpacked ZIP runs every command, with no other file beside it, against the
# Linux emulator, byte for byte as the Linux tool, and the hub against the
# Linux hub. The 32-bit tool and device DLLs are built once more with
# __cdecl device functions (-DVARKEL_DEVICE_CDECL=ON): the unit tests that
# reach the device interface and the tool's comparison run on them too.
# Where 32-bit programs cannot be run, one loud line says so and why, and
# so does the summary at the end; the 32-bit builds are still checked.
# Usage: scripts/test-windows.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR (default build) gives the Linux varkel and
#   varkel-emulator of the comparison; they are built there when missing.
#   VARKEL_NO_WIN32=REASON skips the 32-bit runs, saying so (scripts/wine32.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
linux_build=${1:-build}
start=$SECONDS
lap=$SECONDS
summary=()
took() {
  echo "-- $1: $((SECONDS - lap)) s"
  summary+=("$1: $((SECONDS - lap)) s")
  lap=$SECONDS
}

bash scripts/install-packages.sh windows
bash scripts/polish-locale.sh
sqlite_source=$(bash scripts/fetch-sqlite.sh)
# wine32:i386, and qemu-user where the kernel runs no 32-bit programs.
if win32_how=$(bash scripts/wine32.sh); then win32=1; else win32=0; fi
echo "$win32_how"
took "packages"

# The builds share compiled objects through ccache: the __cdecl build
# compiles again only what sees the device interface.
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
windows_configure() {  # windows_configure PRESET [BUILD_DIR] [OPTION...]
  local preset=$1
  shift
  cmake --preset "$preset" "$@" -DVARKEL_WERROR=ON -DVARKEL_SQLITE_SOURCE="$sqlite_source" "${launcher[@]}" >/dev/null
}

if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARKEL_WERROR=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$linux_build" -j "$JOBS" --target varkel varkel-emulator varkel-hub >/dev/null
took "Linux varkel, varkel-emulator and varkel-hub"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
# unpack BUILD_DIR ARCH: unpacks the build's ZIP and prints its folder.
unpack() {
  local zip=("$1"/varkel-*-"$2".zip)
  mkdir -p "$unpacked/$2"
  cmake -E chdir "$unpacked/$2" cmake -E tar xf "$PWD/${zip[0]}"
  local folder=("$unpacked/$2"/varkel-*-"$2")
  echo "package: $(cd "${folder[0]}" && ls | tr '\n' ' ')" >&2
  echo "${folder[0]}"
}

# 32-bit, the platform of the back-office programs.
windows_configure windows-x86
cmake --build build-windows-x86 -j "$JOBS"
(cd build-windows-x86 && cpack -G ZIP >/dev/null)
took "32-bit build and ZIP"
if ((win32)); then
  ctest --test-dir build-windows-x86 -j "$JOBS" --output-on-failure --timeout 900
  took "32-bit checks and unit tests under 32-bit Wine"
  folder=$(unpack build-windows-x86 windows-x86)
  bash scripts/windows-e2e.sh "$linux_build" "$folder"
  took "every command from the unpacked 32-bit ZIP under 32-bit Wine"
  bash scripts/windows-hub-e2e.sh "$linux_build" "$folder"
  took "varkel-hub.exe from the unpacked 32-bit ZIP under 32-bit Wine"
else
  ctest --test-dir build-windows-x86 --output-on-failure -LE wine
  took "32-bit checks (the programs NOT run)"
fi

# The same tool and DLLs with __cdecl device functions.
windows_configure windows-x86 -B build-windows-x86-cdecl -DVARKEL_DEVICE_CDECL=ON
cmake --build build-windows-x86-cdecl -j "$JOBS" --target varkel varkel-read varkel_tests wire_tests
took "32-bit __cdecl build"
if ((win32)); then
  ctest --test-dir build-windows-x86-cdecl -j "$JOBS" --output-on-failure --timeout 900 -R '^(varkel_tests|wire_tests)$'
  bash scripts/windows-e2e.sh "$linux_build" build-windows-x86-cdecl/bin
  took "32-bit __cdecl unit tests and every command under 32-bit Wine"
fi

windows_configure windows-x64
cmake --build build-windows-x64 -j "$JOBS"
took "64-bit build"
ctest --test-dir build-windows-x64 -j "$JOBS" --output-on-failure --timeout 600
(cd build-windows-x64 && cpack -G ZIP >/dev/null)
took "64-bit checks and unit tests under wine64, ZIP"
folder=$(unpack build-windows-x64 windows-x64)
bash scripts/windows-e2e.sh "$linux_build" "$folder"
took "every command from the unpacked 64-bit ZIP under wine64"
bash scripts/windows-hub-e2e.sh "$linux_build" "$folder"
took "varkel-hub.exe from the unpacked 64-bit ZIP under wine64"

bash scripts/windows-service-e2e.sh "$linux_build" "$folder"
took "varkel-hub.exe as a Windows service under wine64"
bash scripts/windows-installer-e2e.sh "$linux_build" build-windows-x64 build-windows-x86
took "the installers, the x64 one under wine64"
echo "== Windows stage took $((SECONDS - start)) s"
printf '   %s\n' "${summary[@]}"
if ((win32)); then
  echo "   $win32_how"
else
  echo "   $win32_how"
  echo "   the 32-bit programs were built and checked but NOT run: the 64-bit programs alone passed under Wine"
fi
