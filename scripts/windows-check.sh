#!/usr/bin/env bash
# Cross-builds quire.exe and quire-lab.exe for 64-bit Windows (statically
# linked, with the vector paths chosen at run time) and runs them under wine:
# quire-lab decodes the tiny, random and text-small conformance archives and
# encodes their streams back, each compared byte for byte with the shipped
# files, and quire --test meets the tiny archive, which is too short for the
# full layout that quire restores, with the same failure as on Linux. Then
# runs the unit suite under wine (scripts/windows-tests.sh), unless
# QUIRE_WINDOWS_TESTS=0. Installs Debian's cross compiler, wine64 and the
# GoogleTest sources first when they are missing (needs root). Prints the time
# of each step; exits non-zero on any failure.
# QUIRE_BUILD_DIR picks the build folder (default build-windows), QUIRE_JOBS the
# build's parallel jobs; QUIRE_TEST_JOBS goes on to the suite.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-windows}"
jobs="${QUIRE_JOBS:-$(nproc)}"
with_tests="${QUIRE_WINDOWS_TESTS:-1}"
cases=(tiny random text-small)
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

cross_build() {
  local start=$SECONDS
  echo "cross-building quire.exe and quire-lab.exe in $build/ ..."
  cmake -S "$root" -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DQUIRE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/mingw-toolchain.cmake" >/dev/null
  cmake --build "$build" -j"$jobs" --target quire quire-lab >/dev/null
  echo "build: $((SECONDS - start)) s"
}

# A wine prefix of its own inside the build folder, made quietly once.
prepare_wine() {
  local start=$SECONDS
  export WINEPREFIX="$build/wine" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || { echo "FAILED: cannot set up the wine prefix" >&2; exit 1; }
  fi
  "$wine" "$build/quire.exe" --version >/dev/null || { echo "FAILED: quire.exe does not run under wine" >&2; exit 1; }
  echo "wine prefix: $((SECONDS - start)) s"
}

# Decodes one conformance case and encodes its streams back, under wine.
check_case() {
  round_trip "$1" "$root/tests/data/conformance/$1" "$build/check/$1" "$wine" "$build/quire-lab.exe"
}

# quire restores the full layout only: the tiny archive ends long before its
# first stream, which --test must report as on Linux, with status 1.
check_test_command() {
  local start=$SECONDS status=0 message
  message=$("$wine" "$build/quire.exe" --test "$root/tests/data/conformance/tiny/archive" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 1 ] || [[ "$message" != *"is truncated or damaged: it ran out within the first"* ]]; then
    echo "FAILED: quire --test on tiny: status $status, '$message'" >&2
    return 1
  fi
  echo "quire --test on tiny: refused as truncated or damaged, status 1 ($((SECONDS - start)) s)"
}

# The unit suite, in the same build folder and wine prefix.
run_suite() {
  local start=$SECONDS status=0
  QUIRE_BUILD_DIR="$build" QUIRE_JOBS="$jobs" bash "$root/scripts/windows-tests.sh" || status=$?
  echo "unit suite: $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || { echo "FAILED: the unit suite under wine" >&2; return 1; }
}

if [ "$with_tests" = 0 ]; then
  install_windows_tools windows-check
else
  install_windows_tools windows-check googletest
fi
wine="$(find_wine)"
cross_build
prepare_wine
failed=0
for name in "${cases[@]}"; do
  check_case "$name" || failed=1
done
check_test_command || failed=1
ok="the Windows build decodes and encodes ${cases[*]} exactly under wine"
if [ "$with_tests" != 0 ]; then
  run_suite || failed=1
  ok+=", and its unit suite passes there"
fi
echo "windows-check: $((SECONDS - begin)) s"
if [ "$failed" -ne 0 ]; then
  echo "windows-check FAILED" >&2
  exit 1
fi
echo "windows-check OK: $ok"
