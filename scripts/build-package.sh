#!/usr/bin/env bash
# Builds the Debian package varkel_<version>_<arch>.deb (Debian 12, as root:
# missing packages are installed): configures a release build in BUILD_DIR,
# builds what the package holds and runs cpack there. Prints the package's
# path on its last line.
# Usage: scripts/build-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
cd "$root"

bash scripts/install-packages.sh build package

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target varkel varkel-emulator posnet hlapi man_pages >/dev/null
cd "$build"
rm -f varkel_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
ls "$PWD"/varkel_*.deb
