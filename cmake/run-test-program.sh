#!/bin/sh
# Runs one GoogleTest program, under the emulator given before it if any,
# and passes only when the program itself said so: an exit status of 0 and
# its own closing line, "[  PASSED  ] N tests." with N at least 1. The exit
# status alone proves nothing: wine64 given a 32-bit program prints nothing
# and exits 0, and a program that ran no test proved nothing either.
# Usage: run-test-program.sh [EMULATOR...] PROGRAM [ARGUMENT...]
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
status=$?
cat "$output"
# A Windows program's console output ends its lines with CR LF.
passed=$(tr -d '\r' <"$output" | sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\.$/\1/p' | tail -n 1)
if [ "$status" -ne 0 ]; then
  echo "run-test-program: the program exited with status $status"
  exit 1
fi
if [ -z "$passed" ]; then
  echo "run-test-program: no closing line \"[  PASSED  ] N tests.\": the program did not run, or did not finish"
  exit 1
fi
if [ "$passed" -lt 1 ]; then
  echo "run-test-program: the program ran no test"
  exit 1
fi
