#!/usr/bin/env bash
# The Windows tool end to end: runs every command (1, 2, 3, 9, 11, 12, 14,
# 15, 16) and one refused line over LAN against the Linux varkel-emulator,
# then the price list over a serial line (the emulator's pseudo-terminal as
# COM7) and, there, varkel-read of listed goods and their barcodes (an item
# the register does not hold, a repeat) and of an invalid list,
# once with the Linux build's varkel and varkel-read and once with the
# Windows build's varkel.exe and varkel-read.exe under Wine on a Polish system (ANSI code page 1250), each on
# a fresh register seeded the same way, and compares every exchange file and
# ERROR.PSN byte for byte, the date of each error heading and the port aside.
# Both run in a work folder named with Polish letters, and the first two
# steps name their exchange files by full path into it, as a back office
# installed under such a folder does.
# Usage: scripts/windows-e2e.sh LINUX_BUILD_DIR WINDOWS_DIR
#   WINDOWS_DIR holds varkel.exe, varkel-read.exe and the two DLLs: a 32-bit or 64-bit build's
#   bin/, or an unpacked package, whose posnet_pl.lng then serves both runs.
#   The program's architecture picks the Wine and its prefix
#   (cmake/wine-env.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "$1" && pwd)"
windows_bin="$(cd "$2" && pwd)"
wine_run="$root/cmake/wine-run.sh"
emulator="$linux_build/bin/varkel-emulator"
lng="$root/data/posnet_pl.lng"
[[ -f "$windows_bin/posnet_pl.lng" ]] && lng="$windows_bin/posnet_pl.lng"

source "$root/scripts/lib/emulator.sh"
source "$root/cmake/wine-env.sh"
wine_for "$windows_bin/varkel.exe"

scratch=$(mktemp -d)
wine_com7=
cleanup() {
  emulator_stop_all
  [[ -n "$wine_com7" ]] && rm -f "$wine_com7"
  rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh register with a few sales, listening on 127.0.0.1; sets $port.
start_register() {
  local db="$1/register.db"
  "$emulator" add-plu --db "$db" --plu 1 --name "Chleb" --price 4.20
  "$emulator" add-plu --db "$db" --plu 2 --name "Maslo" --price 7.99
  "$emulator" add-plu --db "$db" --plu 5 --name "Woda" --price 1.99
  "$emulator" sell --db "$db" --plu 1 --quantity 2 --value 8.40
  "$emulator" sell --db "$db" --plu 5 --quantity 6 --value 11.94
  emulator_start "$emulator" "$1" register --pty "$1/tty"
  port=$emulator_port
}

# Makes the register's pseudo-terminal COM7 for the tool of kind $1: the
# Linux tool reads VARKEL_COM7; the Windows one opens \\.\COM7, which is
# Wine's device link in its prefix (made by the LAN runs before).
serial_port_7() {
  local tty
  tty=$(readlink -f "$2")
  if [[ "$1" == linux ]]; then
    export VARKEL_COM7="$tty"
  else
    unset VARKEL_COM7
    wine_com7="$wine_prefix/dosdevices/com7"
    ln -sfn "$tty" "$wine_com7"
  fi
}

# Runs the whole sequence with the tool `$@` of kind $2 (linux or windows)
# in a work folder of its own under $1 and keeps what each step leaves in
# $1/results. varkel-read is the one beside the tool.
run_sequence() {
  local base="$1" kind="$2"
  shift 2
  local -a reader=("$linux_build/bin/varkel-read")
  [[ "$kind" == windows ]] && reader=("$wine_run" "$windows_bin/varkel-read.exe")
  local work="$base/Zażółć gęślą jaźń"
  mkdir -p "$work" "$base/results"
  cp "$lng" "$root/examples/towary.txt" "$root/examples/opakowania.txt" "$root/examples/kody.txt" "$work/"
  # A line the register refuses (VAT rate 9), with Polish letters.
  printf '"9","Sok jab\xa9kowy 1l","","2.50","","","1","1","1","9","0",""\r\n' > "$work/zle.txt"
  # The full path of a file in the work folder, as the tool's system writes it.
  in_work() {
    if [[ "$kind" == linux ]]; then printf '%s' "$work/$1"; else printf 'Z:%s' "${work//\//\\}\\$1"; fi
  }
  start_register "$base"
  local db="$base/register.db"
  local step=0
  local -a program=("$@")
  local -a link=(LAN 127.0.0.1 "$port" 5000)
  # step KEEP ARG...: one run with the arguments after the link's; KEEP is
  # the exchange file the step writes ("-" for none).
  step() {
    local keep="$1"
    shift
    step=$((step + 1))
    # A bound, so that a Wine that hangs (seen once under qemu-user) fails
    # the step instead of the stage; a step takes seconds.
    (cd "$work" && timeout 180 "${program[@]}" neo "${link[@]}" "$@") \
      >"$base/results/$step.out" 2>"$base/results/$step.err" || {
      status=$?
      # What the step said goes with it: the scratch folder goes at the end.
      echo "step $step ended with status $status"
      sed -n '1,20p' "$base/results/$step.err"
    }
    if [[ -f "$work/ERROR.PSN" ]]; then
      cp "$work/ERROR.PSN" "$base/results/$step.ERROR.PSN"
    fi
    if [[ "$keep" != - && -f "$work/$keep" ]]; then
      cp "$work/$keep" "$base/results/$step.$keep"
    fi
  }
  # read_step KEEP ARG...: the same with varkel-read.
  read_step() {
    local -a tool=("${program[@]}")
    program=("${reader[@]}")
    step "$@"
    program=("${tool[@]}")
  }
  step - 1 "$(in_work towary.txt)"
  # A file name with a Polish letter: it reaches the program in the ANSI code page.
  step "cennik-ł.txt" 3 "$(in_work "cennik-ł.txt")"
  step sprzedaz.txt 2 sprzedaz.txt
  step - 16 opakowania.txt
  "$emulator" pack-sale --db "$db" --number 1 --quantity 24 --value 12.00
  "$emulator" pack-return --db "$db" --number 1 --quantity 10 --value 5.00
  step opakowania-sprzedaz.txt 9 opakowania-sprzedaz.txt
  step - 12 kody.txt
  step kody-odczyt.txt 11 kody-odczyt.txt
  step - 14 4
  step kody-po-14.txt 11 kody-po-14.txt
  step - 15
  step kody-po-15.txt 11 kody-po-15.txt
  step - 1 zle.txt
  serial_port_7 "$kind" "$base/tty"
  link=(COM 7 9600 5000)
  step cennik-com.txt 3 cennik-com.txt
  step - 12 kody.txt
  # CR LF, a blank line, blanks, item 99 that the register does not hold, a
  # repeat; items 3 and 4 have barcodes, 1 has none.
  printf '4\r\n\r\n 99\n2\n4\n7\n3\n1' > "$work/lista.txt"
  read_step wybrane.txt goods lista.txt wybrane.txt
  read_step "wybrane-kody-ł.txt" barcodes "$(in_work lista.txt)" "$(in_work "wybrane-kody-ł.txt")"
  printf '1\n0\n' > "$work/zla-lista.txt"
  read_step wybrane-zle.txt goods zla-lista.txt wybrane-zle.txt
  # Wine's server took the pseudo-terminal for its controlling terminal: the
  # hang-up when the emulator closes it would make the server dump its
  # objects onto the standard error of the step that started it.
  [[ "$kind" == windows ]] && WINEPREFIX="$wine_prefix" "$wine_server" -w
  emulator_stop "$emulator_pid"
  # The date and time of each error heading is the run's own, and so is the
  # register's port that the error file names.
  for f in "$base/results"/*.ERROR.PSN; do
    [[ -e "$f" ]] && LC_ALL=C sed -i -E -e 's/^[0-9]{4}\.[0-9]{2}\.[0-9]{2} [0-9]{2}:[0-9]{2} /YYYY.MM.DD HH:MM /' \
      -e 's/^(Host: .*, port: )[0-9]+\r$/\1PORT\r/' "$f"
  done
  # Standard output in the Windows console's line ends reads the same.
  for f in "$base/results"/*.out; do LC_ALL=C sed -i 's/\r$//' "$f"; done
}

echo "-- Linux varkel"
run_sequence "$scratch/linux" linux "$linux_build/bin/varkel"
echo "-- Windows varkel.exe under Wine ($wine_arch, prefix $wine_prefix)"
run_sequence "$scratch/windows" windows "$wine_run" "$windows_bin/varkel.exe"

passed=0
failed=0
for f in $(cd "$scratch/linux/results" && ls); do
  if cmp -s "$scratch/linux/results/$f" "$scratch/windows/results/$f"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "DIFFERS: $f"
    cmp "$scratch/linux/results/$f" "$scratch/windows/results/$f" || true
  fi
done
for f in $(cd "$scratch/windows/results" && ls); do
  [[ -e "$scratch/linux/results/$f" ]] || { failed=$((failed + 1)); echo "ONLY ON WINDOWS: $f"; }
done
# Every step that must leave a file did so, and exactly the refused line
# and the invalid list left an error file, the list no output.
for f in 2.cennik-ł.txt 3.sprzedaz.txt 5.opakowania-sprzedaz.txt 7.kody-odczyt.txt 9.kody-po-14.txt \
         12.ERROR.PSN 13.cennik-com.txt 15.wybrane.txt 16.wybrane-kody-ł.txt 17.ERROR.PSN; do
  [[ -s "$scratch/windows/results/$f" ]] || { failed=$((failed + 1)); echo "MISSING: $f"; }
done
[[ ! -e "$scratch/windows/results/17.wybrane-zle.txt" ]] || { failed=$((failed + 1)); echo "OUTPUT OF AN INVALID LIST"; }
errors=$(cd "$scratch/windows/results" && ls | grep -c 'ERROR.PSN$' || true)
[[ "$errors" == 2 ]] ||
  { failed=$((failed + 1)); echo "ERROR.PSN after $errors steps, expected after the refused line and the invalid list only"; }
echo "windows-e2e: $passed passed, $failed failed"
[[ "$failed" == 0 ]]
