#!/usr/bin/env bash
# Cross-builds the test suite for 64-bit Windows (quire_tests.exe beside
# quire.exe and quire-lab.exe, GoogleTest built from the sources of Debian's
# googletest package) and runs it under wine, leaving out the tests labelled
# long and heavy; tests that cannot apply on Windows say why they skip.
# Installs the cross compiler, wine64 and the GoogleTest sources first when
# they are missing (needs root). Prints the time of each step; exits non-zero
# on any failure.
# QUIRE_BUILD_DIR picks the build folder (default build-windows), QUIRE_JOBS the
# build's parallel jobs, QUIRE_TEST_JOBS the tests run side by side (default:
# the usable CPUs).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-windows}"
jobs="${QUIRE_JOBS:-$(nproc)}"
test_jobs="${QUIRE_TEST_JOBS:-$(nproc)}"
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

install_windows_tools windows-tests googletest
wine="$(find_wine)"

start=$SECONDS
echo "cross-building quire_tests.exe in $build/ ..."
export WINEPREFIX="$build/wine" WINEDEBUG=-all
mkdir -p "$build"
# The build runs the tests under wine to list them.
cmake -S "$root" -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DQUIRE_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/scripts/mingw-toolchain.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
echo "build: $((SECONDS - start)) s"

start=$SECONDS
echo "running the tests under wine (ctest -LE 'long|heavy', $test_jobs side by side) ..."
# One wine server for the whole run, rather than one started by each test,
# with its services started here: a service that a test starts keeps that
# test's output open, and ctest waits for it to the timeout.
"$(dirname "$wine")/wineserver" -p 2>/dev/null || true
"$wine" wineboot >/dev/null 2>&1 || true
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" -LE 'long|heavy' --timeout 900 || status=$?
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
echo "tests: $((SECONDS - start)) s"
echo "windows-tests: $((SECONDS - begin)) s"
exit "$status"
