#!/usr/bin/env bash
# Builds (when needed) and runs the test suite less the full-size runs (the
# label "long"), as CI's test step does; `scripts/test.sh --long` runs them too.
# Other arguments go to ctest, e.g. `scripts/test.sh -R Checkpoint`; an -LE of
# the caller's own (`-LE 'long|heavy'`) takes the place of the default one.
# QUIRE_BUILD_DIR picks the build folder (default build), QUIRE_CMAKE_FLAGS adds
# configure flags (CI: -DQUIRE_SANITIZE=ON), QUIRE_JOBS the build's parallel jobs,
# QUIRE_TEST_JOBS the tests run side by side (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh

# ctest keeps only one label exclusion, so the default one goes only where the
# caller names none.
exclude=(-LE long)
args=()
for arg in "$@"; do
  case $arg in
    --long) exclude=() ;;
    -LE | --label-exclude | -LE?* | --label-exclude=*) exclude=(); args+=("$arg") ;;
    *) args+=("$arg") ;;
  esac
done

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
ctest_args=("${exclude[@]}" "${args[@]}")
echo "running the tests (ctest ${ctest_args[*]}, $test_jobs side by side) ..."
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" "${ctest_args[@]}" || status=$?
echo "tests: $((SECONDS - start)) s"
if [ ${#exclude[@]} -gt 0 ]; then
  echo "left out: the long tests (label \"long\": the demo case end to end and the full-layout"
  echo "decode, about an hour); scripts/test.sh --long runs them too"
fi
exit "$status"
