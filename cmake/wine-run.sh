#!/bin/sh
# Runs a program of the 64-bit Windows build under wine64: CTest's emulator
# for the Windows unit tests. The prefix is the build machine's own, made on
# first use; Wine's messages are off unless WINEDEBUG asks for them.
WINE=${VARKEL_WINE:-/usr/lib/wine/wine64}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${HOME:-/root}/.wine-varkel}"
# No Mono or Gecko prompt while the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A Polish Windows: ANSI code page 1250, OEM code page 852. Wine reads the
# arguments in the locale's encoding, so the locale must exist (locale-gen).
export LC_ALL="${VARKEL_WINE_LOCALE:-pl_PL.UTF-8}"
exec "$WINE" "$@"
