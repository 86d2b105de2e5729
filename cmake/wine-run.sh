#!/bin/sh
# Runs a Windows program under Wine: CTest's emulator for the Windows unit
# tests, and what the end-to-end scripts start varkel.exe and
# varkel-hub.exe with. The program's own architecture picks the Wine and
# the prefix (cmake/wine-env.sh); a prefix is made on first use, and Wine's
# messages are off unless WINEDEBUG asks for them.
. "$(dirname "$0")/wine-env.sh"
wine_for "$1"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="$wine_prefix"
if [ "$wine_arch" = win32 ]; then
  export WINEARCH=win32
else
  unset WINEARCH
fi
# No Mono or Gecko prompt while the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A Polish Windows: ANSI code page 1250, OEM code page 852. Wine reads the
# arguments in the locale's encoding, so the locale must exist (locale-gen).
export LC_ALL="${VARKEL_WINE_LOCALE:-pl_PL.UTF-8}"
exec "$wine_loader" "$@"
