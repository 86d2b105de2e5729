#!/usr/bin/env bash
# scripts/wine32.sh, told that this machine runs no 32-bit programs, says so
# in one loud line with the reason and exits 1, so that the Windows stage
# says the 32-bit programs were not run instead of passing without them.
# It looks at nothing and installs nothing then.
set -uo pipefail
out=$(VARKEL_NO_WIN32="no IA32 emulation, no qemu-user" bash "$(dirname "$0")/wine32.sh" 2>&1)
status=$?
failed=0
expected='!!! 32-BIT WINDOWS PROGRAMS NOT RUN: no IA32 emulation, no qemu-user (VARKEL_NO_WIN32)'
[[ "$status" == 1 ]] || { echo "FAIL: exit status $status, expected 1"; failed=$((failed + 1)); }
[[ "$out" == "$expected" ]] || { echo "FAIL: it said:"; echo "$out"; echo "expected the one line:"; echo "$expected"; failed=$((failed + 1)); }
echo "$((2 - failed)) passed, $failed failed"
[[ "$failed" == 0 ]]
