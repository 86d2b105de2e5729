#!/usr/bin/env bash
# The main job, shown on the emulated register: builds the tool, runs it in a
# scratch directory and shows what it wrote. (For now the tool meets no
# register: the run records an error and ERROR.PSN is shown decoded.)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null; then
  echo "== installing the build tools"
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libasio-dev libsqlite3-dev \
    libcli11-dev
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target varkel >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp data/posnet_pl.lng "$scratch"/
cd "$scratch"
echo "\$ varkel neo COM 0 9600 5000 3 cennik.txt"
"$root/build/bin/varkel" neo COM 0 9600 5000 3 cennik.txt
echo "== ERROR.PSN (code page 852 shown as UTF-8):"
iconv -f CP852 -t UTF-8 ERROR.PSN | sed 's/\r$//'
