# Which Wine runs a Windows program, and in which prefix: sourced (POSIX
# sh) by cmake/wine-run.sh and by the scripts that start Windows programs.
# A 32-bit program gets the 32-bit loader and a WINEARCH=win32 prefix of its
# own, a 64-bit one wine64 and the 64-bit prefix; the two never share a
# prefix, since a prefix is made for one architecture. The architecture is
# read from the program's PE header, never guessed from its name: wine64
# given a 32-bit program prints nothing and exits 0.
#
# wine_for PROGRAM sets:
#   wine_arch    win32 or win64
#   wine_loader  the Wine loader for that architecture (VARKEL_WINE overrides)
#   wine_prefix  the prefix: VARKEL_WINEPREFIX32 or ~/.wine-varkel-win32 for
#                32-bit programs; WINEPREFIX or ~/.wine-varkel for 64-bit ones
#   wine_server  the wineserver that serves the prefix

# pe_machine FILE: the PE header's machine field in hex (14c: x86, 8664:
# x86-64), empty for a file that is no PE program.
pe_machine() {
  [ -f "$1" ] || return 0
  [ "$(od -An -c -N2 "$1" | tr -d ' ')" = MZ ] || return 0
  _pe_offset=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ -n "$_pe_offset" ] || return 0
  od -An -tx2 -j$((_pe_offset + 4)) -N2 "$1" | tr -d ' ' | sed 's/^0*//'
}

wine_for() {
  if [ "$(pe_machine "$1")" = 14c ]; then
    wine_arch=win32
    wine_loader=${VARKEL_WINE:-/usr/lib/wine/wine}
    [ -x "$wine_loader" ] || wine_loader=$(command -v wine)
    wine_prefix=${VARKEL_WINEPREFIX32:-${HOME:-/root}/.wine-varkel-win32}
  else
    wine_arch=win64
    wine_loader=${VARKEL_WINE:-/usr/lib/wine/wine64}
    [ -x "$wine_loader" ] || wine_loader=$(command -v wine64 || command -v wine)
    wine_prefix=${WINEPREFIX:-${HOME:-/root}/.wine-varkel}
  fi
  wine_server=/usr/lib/wine/wineserver
  [ -x "$wine_server" ] || wine_server=$(command -v wineserver)
}
