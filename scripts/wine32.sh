#!/usr/bin/env bash
# Makes this machine run 32-bit Windows programs under Wine (as root on
# Debian 12), for the Windows stage's 32-bit tests. Installs wine32:i386
# when missing: i386 becomes a dpkg architecture, and the one install step
# upgrades many amd64 packages to the point release, since an i386 library
# and its amd64 twin must be of one version (Multi-Arch: same). Then checks
# that a 32-bit program really runs: the kernel's IA32 emulation may be
# built in and still refuse 32-bit programs ("Exec format error"). Where it
# refuses, it tries qemu-user through binfmt_misc, from bookworm-backports
# on bookworm: bookworm's own qemu 7.2 hangs on Wine's start.
# Prints one line that says how the 32-bit programs run and exits 0; or one
# loud line that says they will not be run and why, and exits 1.
# VARKEL_NO_WIN32=REASON gives that second answer without looking, for the
# test of the line (a kernel's IA32 emulation cannot be turned off to test
# it) and for a machine where the 32-bit stage is to be skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
wine32=/usr/lib/wine/wine

not_run() {
  echo "!!! 32-BIT WINDOWS PROGRAMS NOT RUN: $1"
  exit 1
}

# Whether a 32-bit program runs: Wine's own 32-bit loader prints its
# version. A bound, since a qemu that hangs on it must not hang the stage.
runs_32bit() {
  local out
  out=$(timeout 120 "$wine32" --version 2>/dev/null) && [[ "$out" == wine-* ]]
}

[[ -n "${VARKEL_NO_WIN32:-}" ]] && not_run "$VARKEL_NO_WIN32 (VARKEL_NO_WIN32)"

if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed"; then
  bash scripts/install-packages.sh wine32 >&2 || not_run "wine32:i386 could not be installed"
fi
binfmt=/proc/sys/fs/binfmt_misc
qemu=/usr/bin/qemu-i386
qemu_major() { "$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p'; }
# An earlier run's handler (or one of the machine's) takes i386 programs
# before the kernel does.
through_qemu() { [[ "$(head -1 "$binfmt/qemu-i386" 2>/dev/null)" == enabled ]]; }
if runs_32bit; then
  if through_qemu; then
    echo "32-bit programs run through qemu-user $(qemu_major) (binfmt_misc)"
  else
    echo "32-bit programs run natively: the kernel runs them"
  fi
  exit 0
fi
echo "the kernel runs no 32-bit programs ($("$wine32" --version 2>&1 | head -1)); trying qemu-user" >&2

if [[ ! -e "$binfmt/register" ]]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || not_run "the kernel runs no 32-bit programs, and binfmt_misc cannot be mounted for qemu-user"
fi
if [[ ! -x "$qemu" || "$(qemu_major)" -lt 9 ]]; then
  # shellcheck disable=SC1091
  . /etc/os-release
  suite=()
  if [[ "${VERSION_CODENAME:-}" == bookworm ]]; then
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        >/etc/apt/sources.list.d/bookworm-backports.sources
    fi
    suite=(-t bookworm-backports)
  fi
  echo "== installing qemu-user-static ${suite[*]}" >&2
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${suite[@]}" \
      qemu-user-static; } >&2 || not_run "the kernel runs no 32-bit programs, and qemu-user-static could not be installed"
  [[ "$(qemu_major)" -ge 9 ]] ||
    not_run "the kernel runs no 32-bit programs, and the qemu-user at hand ($("$qemu" --version | head -1)) hangs on Wine's start"
fi
# Debian registers no handler for the host's own 32-bit half: the line is
# in the package, the registration is ours (it lasts until the next boot).
if [[ -e "$binfmt/qemu-i386" ]]; then
  echo 1 >"$binfmt/qemu-i386" 2>/dev/null
else
  rule=$(cat /usr/share/qemu/binfmt.d/qemu-i386.conf 2>/dev/null) &&
    printf '%s' "$rule" >"$binfmt/register" 2>/dev/null ||
    not_run "the kernel runs no 32-bit programs, and qemu-user could not be registered with binfmt_misc"
fi
runs_32bit || not_run "the kernel runs no 32-bit programs, and Wine's 32-bit loader did not run under qemu-user either"
echo "32-bit programs run through qemu-user $(qemu_major) (binfmt_misc): the kernel runs none itself"
