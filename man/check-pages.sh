#!/bin/sh
# Usage: check-pages.sh PAGE.gz...
# Renders each man page as man(1) shows it, at 80 columns, and through groff
# with every warning on; fails on any message from either.
set -eu
status=0
for page in "$@"; do
  [ -s "$page" ] || { echo "$page: missing or empty"; status=1; continue; }
  messages=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
  messages="$messages
$(gzip -dc "$page" | preconv -e UTF-8 | groff -t -man -ww -z -Tutf8 2>&1 || echo "groff failed")"
  if [ -n "$(printf '%s' "$messages" | tr -d '[:space:]')" ]; then
    printf '%s:\n%s\n' "$page" "$messages"
    status=1
  fi
done
exit $status
