#!/bin/sh
# varkel-make-lng never takes an option for the file to write: `--help`
# prints its usage and succeeds, another option fails, and neither leaves a
# file behind. Usage: make_lng_options_test.sh PROGRAM
set -eu
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$program" --help | grep -q '^usage: varkel-make-lng FILE$'
if "$program" -x 2>/dev/null; then echo "an unknown option was taken" >&2; exit 1; fi
if [ -n "$(ls -A)" ]; then echo "left behind: $(ls -A)" >&2; exit 1; fi
"$program" posnet_pl.lng
[ -s posnet_pl.lng ]
