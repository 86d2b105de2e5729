#!/usr/bin/env bash
# Checks a Windows build's varkel.exe, varkel-read.exe, varkel-hub.exe and
# device DLLs: each imports only Windows' own DLLs (the C and C++ runtimes
# are linked in), the hub no other, the tool and varkel-read import the two
# device DLLs by name, libhlapi.dll may import libposnet.dll, and
# each DLL exports exactly the functions of its header under their plain
# names (no _ prefix, no @N suffix of __stdcall).
# Usage: scripts/check-windows-binaries.sh OBJDUMP BIN_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
objdump="$1"
bin="$2"
# Windows' own DLLs that the tool or the libraries may need.
system_dlls="KERNEL32.dll msvcrt.dll WS2_32.dll MSWSOCK.dll ADVAPI32.dll USER32.dll"

failed=0
passed=0
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
exports() {
  "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort
}
declared() { grep -o 'POS[SG]\{0,1\}_[A-Za-z]*(' "$root/abi/$1" | tr -d '(' | sort; }

check_imports() {
  local file="$1" allowed="$system_dlls $2" dll
  for dll in $(imports "$bin/$file"); do
    if [[ " $allowed " != *" $dll "* ]]; then
      echo "FAIL: $file imports $dll"
      failed=$((failed + 1))
      return
    fi
  done
  passed=$((passed + 1))
}
check_needs() {
  local file="$1" dll="$2"
  if imports "$bin/$file" | grep -qx "$dll"; then passed=$((passed + 1)); else
    echo "FAIL: $file does not import $dll"
    failed=$((failed + 1))
  fi
}
check_exports() {
  local file="$1" header="$2"
  if diff <(exports "$bin/$file") <(declared "$header") >/dev/null; then passed=$((passed + 1)); else
    echo "FAIL: $file exports differ from $header:"
    diff <(exports "$bin/$file") <(declared "$header") || true
    failed=$((failed + 1))
  fi
}

for program in varkel.exe varkel-read.exe; do
  check_imports "$program" "libposnet.dll libhlapi.dll"
  check_needs "$program" libposnet.dll
  check_needs "$program" libhlapi.dll
done
check_imports varkel-hub.exe "SHELL32.dll"
check_imports libposnet.dll ""
check_imports libhlapi.dll "libposnet.dll"
check_exports libposnet.dll posnet.h
check_exports libhlapi.dll hlapi.h
echo "windows-binaries: $passed passed, $failed failed"
[[ "$failed" == 0 ]]
