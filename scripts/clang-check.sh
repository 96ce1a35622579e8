#!/usr/bin/env bash
# Builds the project and its tests with clang in Release, every warning an
# error, and runs the suite less the long and heavy tests. Installs clang
# first when it is missing (needs root). Prints the time of each step; exits
# non-zero on a warning or a failed test.
# QUIRE_BUILD_DIR picks the build folder (default build-clang), QUIRE_JOBS the
# build's parallel jobs, QUIRE_TEST_JOBS the tests run side by side (default
# 2). Extra arguments go to ctest.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-clang}"
jobs="${QUIRE_JOBS:-$(nproc)}"
test_jobs="${QUIRE_TEST_JOBS:-2}"
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

install_clang clang-check
start=$SECONDS
echo "building the project and its tests with clang++-14 in $build/ ..."
CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror >/dev/null
if ! cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
  grep -E "error|warning" "$build/build.log" >&2 || tail -n 40 "$build/build.log" >&2
  echo "clang-check FAILED: the build (warnings are errors here)" >&2
  exit 1
fi
echo "build: $((SECONDS - start)) s"

start=$SECONDS
echo "running the tests (ctest -LE 'long|heavy' $*, $test_jobs side by side) ..."
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" -LE 'long|heavy' "$@" || status=$?
echo "tests: $((SECONDS - start)) s"
echo "clang-check: $((SECONDS - begin)) s"
[ "$status" -eq 0 ] || { echo "clang-check FAILED: tests" >&2; exit 1; }
echo "clang-check OK"
