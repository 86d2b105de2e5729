#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds everything and runs
# every test: the release build, the Debian package and its install test,
# the Windows builds (32-bit and 64-bit, the 64-bit tests and package under
# wine64), the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and each libFuzzer target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build clang libclang-rt-14-dev libgtest-dev
          libbenchmark-dev libasio-dev libsqlite3-dev libcli11-dev zlib1g-dev sqlite3 iproute2 python3
          scdoc man-db groff-base dpkg-dev file lintian systemd
          pkg-config nlohmann-json3-dev libcpp-httplib-dev chromium chromium-driver curl)
bash scripts/install-packages.sh "${PACKAGES[@]}"

JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

echo "== release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARKEL_WERROR=ON
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 300

echo "== Debian package, installed into a scratch root and run from there"
bash scripts/test-install.sh build

echo "== Windows: cross builds with mingw-w64, 64-bit tests and package under wine64"
windows_start=$SECONDS
bash scripts/install-packages.sh g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
  wine64 locales
bash scripts/polish-locale.sh
# 32-bit, the platform of the back-office programs: built and checked, not
# run (the build machines' kernels run no 32-bit programs, under Wine or not).
cmake --preset windows-x86 -DVARKEL_WERROR=ON >/dev/null
cmake --build build-windows-x86 -j "$JOBS"
ctest --test-dir build-windows-x86 --output-on-failure
(cd build-windows-x86 && cpack -G ZIP >/dev/null)
# 64-bit: unit tests under wine64, then the package unpacked alone runs
# every command against the emulator, byte for byte as the Linux build.
cmake --preset windows-x64 -DVARKEL_WERROR=ON >/dev/null
cmake --build build-windows-x64 -j "$JOBS"
ctest --test-dir build-windows-x64 -j "$JOBS" --output-on-failure --timeout 600
(cd build-windows-x64 && cpack -G ZIP >/dev/null)
unpacked=$(mktemp -d)
cmake -E chdir "$unpacked" cmake -E tar xf "$PWD"/build-windows-x64/varkel-*-windows-x64.zip
bash scripts/windows-e2e.sh build "$unpacked"/varkel-*-windows-x64
rm -rf "$unpacked"
echo "== Windows stage took $((SECONDS - windows_start)) s"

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
