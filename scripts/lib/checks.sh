# Checks that count their failures instead of stopping the script, for the
# end-to-end scripts: sourced, not run.
#
#   check WHAT COMMAND...
#     Runs COMMAND; prints "ok: WHAT" or "FAIL: WHAT" and counts the
#     failure in $failed.
#   quietly COMMAND...
#     Runs COMMAND with its standard output dropped (for check).
#   checks_done NAME
#     Prints "NAME: <n> failed"; fails when n is not 0 (the script's last
#     line).

failed=0

check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

quietly() { "$@" >/dev/null; }

checks_done() {
  echo "$1: $failed failed"
  [[ "$failed" == 0 ]]
}
