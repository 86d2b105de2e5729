#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds everything and runs
# every test: the sources' layout (.clang-format), the release build, the
# Debian package and its install test, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, each libFuzzer target for a short while (10 s),
# and last the Windows builds (32-bit and 64-bit, each one's tests and
# package under its own Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh build package test
# The API document's linter and generated client (tests/client/).
bash scripts/install-node-packages.sh

JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}

echo "== layout of the sources"
bash scripts/check-format.sh

echo "== release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARKEL_WERROR=ON
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 300

echo "== Debian package, installed into a scratch root and run from there"
bash scripts/test-install.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARKEL_SANITIZE=ON -DVARKEL_BENCH=OFF -DVARKEL_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 600

echo "== libFuzzer targets, ${FUZZ_SECONDS}s each"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKEL_FUZZ=ON -DVARKEL_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$JOBS" --target fuzzers
fuzzed=0
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "-- $name"
  "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" \
    > "build-fuzz/$name.log" 2>&1 || { tail -40 "build-fuzz/$name.log"; exit 1; }
  rm -rf "$work"
  fuzzed=$((fuzzed + 1))
done
echo "== fuzzed $fuzzed targets without a finding"

# After the Linux stages, which it reuses: build/ gives the Linux side of the
# comparison.
echo "== Windows: cross builds with mingw-w64, 32-bit and 64-bit tests and packages under Wine"
bash scripts/test-windows.sh build
