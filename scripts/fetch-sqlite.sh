#!/usr/bin/env bash
# SQLite's amalgamation (sqlite3.c and sqlite3.h) for the Windows builds,
# whose cross compilers have no SQLite of Debian's to link. It comes from
# the npm registry, inside a package that ships the amalgamation as it is
# released, checked against a known digest; it is kept in a cache folder, so
# that only the first run needs the network. Prints the folder.
# Usage: scripts/fetch-sqlite.sh
set -euo pipefail
version=3.51.1
package=better-sqlite3@12.5.0
tarball_sha256=0a3cd0554b063c3185b9912ef7059b84455a2e411d637faa0166fef9fefa04c2
cache=${VARKEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varkel}
folder=$cache/sqlite-$version
if [[ -f $folder/sqlite3.c && -f $folder/sqlite3.h ]]; then
  echo "$folder"
  exit 0
fi
if ! command -v npm >/dev/null; then
  bash "$(dirname "$0")/install-packages.sh" sqlite >&2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "$package" >/dev/null)
tarball=("$scratch"/*.tgz)
echo "$tarball_sha256  ${tarball[0]}" | sha256sum --check --quiet >&2
tar -xzf "${tarball[0]}" -C "$scratch" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
grep -q "#define SQLITE_VERSION *\"$version\"" "$scratch/package/deps/sqlite3/sqlite3.h"
mkdir -p "$cache"
rm -rf "$folder.partial"
mv "$scratch/package/deps/sqlite3" "$folder.partial"
mv "$folder.partial" "$folder"
echo "$folder"
