#!/usr/bin/env bash
# Builds (when needed) and runs the whole test suite, the long end-to-end test included.
# Extra arguments go to ctest, e.g. `scripts/test.sh -LE long` to skip the long test.
# QUIRE_BUILD_DIR picks the build folder (default build), QUIRE_CMAKE_FLAGS adds
# configure flags (CI: -DQUIRE_SANITIZE=ON), QUIRE_JOBS the build's parallel jobs,
# QUIRE_TEST_JOBS the tests run side by side (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh
install_xxhash test
build="${QUIRE_BUILD_DIR:-build}"
jobs="${QUIRE_JOBS:-$(nproc)}"
test_jobs="${QUIRE_TEST_JOBS:-2}"

start=$SECONDS
echo "building the project and its tests in $build/ ..."
# shellcheck disable=SC2086  # the flags are meant to split
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release ${QUIRE_CMAKE_FLAGS:-} >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
echo "build: $((SECONDS - start)) s"

start=$SECONDS
echo "running the tests (ctest $*, $test_jobs side by side) ..."
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" "$@" || status=$?
echo "tests: $((SECONDS - start)) s"
exit "$status"
