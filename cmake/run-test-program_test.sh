#!/bin/sh
# cmake/run-test-program.sh passes a test program only on its own closing
# line and exit status 0: each case is a stand-in program (a shell command)
# and whether the runner must pass it.
runner="$(dirname "$0")/run-test-program.sh"
failed=0
passed=0
case_() {  # case_ EXPECTED(pass|fail) WHAT COMMAND
  if sh "$runner" sh -c "$3" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" = "$1" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $2: the runner said $got, expected $1"
  fi
}
case_ fail "prints nothing and exits 0 (wine64 given a 32-bit program)" 'exit 0'
case_ pass "its closing line and 0" 'echo "[==========] 3 tests from 1 test suite ran."; echo "[  PASSED  ] 3 tests."'
case_ pass "one test, the line in a Windows console's CR LF" 'printf "[  PASSED  ] 1 test.\r\n"'
case_ fail "its closing line, then a crash" 'echo "[  PASSED  ] 3 tests."; kill -SEGV $$'
case_ fail "its closing line and a failing status" 'echo "[  PASSED  ] 3 tests."; exit 1'
case_ fail "a failing test" 'echo "[  PASSED  ] 2 tests."; echo "[  FAILED  ] 1 test, listed below:"; exit 1'
case_ fail "no test ran" 'echo "[  PASSED  ] 0 tests."'
case_ fail "the words inside another line" 'echo "note: [  PASSED  ] 3 tests."'
case_ fail "a program that cannot be started" 'exec /nonexistent/program.exe'
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
