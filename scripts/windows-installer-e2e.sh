#!/usr/bin/env bash
# The Windows installer end to end under wine64: a silent install into
# Program Files and every command run from there against the Linux
# emulator, byte for byte as the Linux tool (windows-e2e.sh); a silent
# install again with /SERVICE, which keeps the shop's settings in
# %ProgramData%\varkel, installs the hub service and starts it, and the
# service answering an API call; a silent uninstall that leaves only
# ProgramData; last an install with /SERVICE onto no settings, which puts
# the example there, and its uninstall.
# Makes the installers first (target windows_installer) in the Windows build
# folders given; the first, a 64-bit one, is the one tested. Uses the prefix
# of cmake/wine-run.sh.
# Usage: [KEEP_SCRATCH=1] scripts/windows-installer-e2e.sh LINUX_BUILD_DIR X64_BUILD_DIR [X86_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "$1" && pwd)"
shift
for build in "$@"; do
  cmake --build "$build" --target windows_installer >/dev/null
  echo "installer: $(cd "$build" && ls varkel-*-setup.exe) ($(du -k "$build"/varkel-*-setup.exe | cut -f1) KiB)"
done
installers=("$(cd "$1" && pwd)"/varkel-*-windows-x64-setup.exe)
installer=${installers[0]}
wine_run="$root/cmake/wine-run.sh"
emulator="$linux_build/bin/varkel-emulator"
# The prefix that cmake/wine-run.sh gives the 64-bit installer.
source "$root/cmake/wine-env.sh"
wine_for "$installer"
prefix=$wine_prefix
installed="$prefix/drive_c/Program Files/Varkel"
state="$prefix/drive_c/ProgramData/varkel"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varkel'

source "$root/scripts/lib/checks.sh"
source "$root/scripts/lib/emulator.sh"
source "$root/scripts/lib/windows-service.sh"

scratch=$(mktemp -d)
cleanup() {
  service_remove_quietly "$wine_run" "$installed/varkel-hub.exe"
  wine_session_close
  emulator_stop_all
  if [[ -n "${KEEP_SCRATCH:-}" ]]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

# The uninstaller copies itself away and returns at once: wait for the
# folder to go.
uninstall() {
  "$wine_run" "$installed/uninstall.exe" /S
  local _
  for _ in $(seq 300); do
    [[ -e "$installed" ]] || return 0
    sleep 0.2
  done
  return 1
}

version=$(sed -n 's/^project(varkel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "the installer's version resource says $version" \
  bash -c 'strings -el "$1" | grep -qx "Varkel $2 installer (x64)"' _ "$installer" "$version"

"$wine_run" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
service_remove_quietly "$wine_run" "$installed/varkel-hub.exe"
[[ -f "$installed/uninstall.exe" ]] && uninstall
rm -rf "$state"

check "a silent install" "$wine_run" "$installer" /S
check "the programs in Program Files" bash -c 'cd "$1" && ls varkel.exe varkel-read.exe varkel-hub.exe libposnet.dll libhlapi.dll \
  posnet_pl.lng INSTALL.txt uninstall.exe >/dev/null' _ "$installed"
check "no service without /SERVICE" bash -c '! "$1" sc query varkel-hub >/dev/null 2>&1' _ "$wine_run"
check "in the system's list of programs" bash -c '"$1" reg query "$2" /v DisplayVersion | grep -q "$3"' _ \
  "$wine_run" "$uninstall_key" "$version"
check "every command from the installed folder as the Linux tool's" \
  bash "$root/scripts/windows-e2e.sh" "$linux_build" "$installed"

# The shop's own settings, kept by an install with the service. From here
# on the service must outlive each Wine program (windows-e2e.sh, before,
# waits for the prefix's programs to end).
wine_session_open "$wine_run" "$scratch/session"
"$emulator" add-plu --db "$scratch/register.db" --plu 1 --name "Chleb" --price 4.20
emulator_start "$emulator" "$scratch" register
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$state"
cat >"$state/hub.json" <<JSON
{"listen": "127.0.0.1:$port", "work_dir": "work",
 "registers": [{"id": "till-1", "model": "neo", "link": "LAN", "host": "127.0.0.1",
                "tcp_port": $emulator_port, "timeout": 5000}]}
JSON
cp "$state/hub.json" "$scratch/hub.json"
check "a silent install with /SERVICE" "$wine_run" "$installer" /S /SERVICE
check "the shop's settings kept" cmp "$scratch/hub.json" "$state/hub.json"
answered=0
for _ in $(seq 600); do
  curl -sf "http://127.0.0.1:$port/api/v1/health" >/dev/null && answered=1 && break
  sleep 0.1
done
check "the service started and answers" [ "$answered" = 1 ]
check "a price list through the service" bash -c \
  'curl -s "http://127.0.0.1:$1/api/v1/registers/till-1/goods?wait=60" | grep -q "\"state\": *\"succeeded\""' _ "$port"

check "a silent uninstall" uninstall
check "the service is gone" bash -c '! "$1" sc query varkel-hub >/dev/null 2>&1' _ "$wine_run"
check "nothing answers" bash -c '! curl -sf "http://127.0.0.1:$1/api/v1/health" >/dev/null' _ "$port"
check "gone from the system's list of programs" bash -c '! "$1" reg query "$2" >/dev/null 2>&1' _ \
  "$wine_run" "$uninstall_key"
check "the settings and the log stay in ProgramData" test -f "$state/hub.json" -a -f "$state/varkel-hub.log"

# No settings yet: the example goes there, and the uninstall keeps it.
rm -rf "$state"
"$wine_run" "$installer" /S /SERVICE || true  # the example's port may be taken here
check "the example settings in ProgramData" cmp "$root/packaging/windows/hub.json.example" "$state/hub.json"
check "the service installed with them" quietly "$wine_run" sc query varkel-hub
check "and uninstalled" uninstall
check "the example stays" test -f "$state/hub.json"
rm -rf "$state"
checks_done windows-installer-e2e
