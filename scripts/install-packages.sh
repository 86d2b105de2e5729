#!/usr/bin/env bash
# Installs the missing Debian packages of the named groups of
# scripts/packages (as root); does nothing, and needs no network, when all
# are there. A package named with an architecture (wine32:i386) has that
# architecture added to dpkg first. With --print, only lists the groups'
# packages, one a line. VARKEL_PACKAGE_LIST may name another list (tests).
# Usage: scripts/install-packages.sh [--print] GROUP...
set -euo pipefail
list=${VARKEL_PACKAGE_LIST:-"$(dirname "$0")/packages"}
print=false
if [[ ${1:-} == --print ]]; then
  print=true
  shift
fi
(($#)) || { echo "usage: $0 [--print] GROUP..." >&2; exit 2; }

packages=()
for group in "$@"; do
  # The group's packages, or exit status 1 when the list has no such group.
  of_group=$(awk -v group="$group" '
    { sub(/#.*/, "") }
    /^[[:space:]]*\[/ { name = $0; gsub(/[][[:space:]]/, "", name); inside = (name == group); found = found || inside; next }
    inside { for (i = 1; i <= NF; i++) print $i }
    END { exit found ? 0 : 1 }' "$list") || { echo "$list: no group [$group]" >&2; exit 2; }
  # Word splitting is wanted here: one package a line.
  # shellcheck disable=SC2206
  packages+=($of_group)
done
if $print; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "== installing: ${missing[*]}"
for p in "${missing[@]}"; do
  if [[ $p == *:* ]]; then
    arch=${p##*:}
    if [[ $arch != "$(dpkg --print-architecture)" ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
    fi
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
