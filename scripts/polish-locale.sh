#!/usr/bin/env bash
# Makes the pl_PL.UTF-8 locale available (as root), under which Wine runs
# Windows programs as on a Polish system: ANSI code page 1250, and program
# arguments read from UTF-8. Does nothing when the locale exists.
set -euo pipefail
locale -a 2>/dev/null | grep -qix 'pl_PL.utf8' && exit 0
bash "$(dirname "$0")/install-packages.sh" locale
sed -i -E 's/^#[[:space:]]*(pl_PL\.UTF-8 UTF-8)/\1/' /etc/locale.gen
grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' >> /etc/locale.gen
locale-gen >/dev/null
