#!/usr/bin/env bash
# The main job.
#   scripts/demo.sh                  build the synthetic demo case once (cached in
#                                    build/demo/seed-SEED), restore it and compare
#   scripts/demo.sh ARCHIVE OUTPUT   restore ARCHIVE into OUTPUT with build/quire
# Both print where the time goes: building, generating the demo case, and the
# time and peak memory of the restore. Builds into build/ when needed.
# QUIRE_DEMO_SEED picks another demo case (default 1).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

if [ $# -ne 0 ] && [ $# -ne 2 ]; then
  echo "usage: scripts/demo.sh [ARCHIVE OUTPUT]" >&2
  exit 2
fi

build_tools() {
  local start=$SECONDS
  echo "building build/quire and build/quire-lab ..."
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target quire quire-lab >/dev/null
  echo "build: $((SECONDS - start)) s"
}

# Runs "$@" and prints its wall time and peak resident memory.
measure() {
  local stats status
  stats="$(mktemp)"
  if /usr/bin/time -f '%e %M' true >/dev/null 2>&1; then
    set +e
    /usr/bin/time -f '%e %M' -o "$stats" "$@"
    status=$?
    set -e
    # GNU time puts a line about a failed command before the figures.
    read -r seconds kib < <(tail -n 1 "$stats")
    echo "time: ${seconds} s, peak memory: $((kib / 1024)) MiB"
  else
    local start end
    start=$(date +%s.%N)
    set +e
    "$@"
    status=$?
    set -e
    end=$(date +%s.%N)
    echo "time: $(echo "$end - $start" | bc) s (peak memory: /usr/bin/time not available)"
  fi
  rm -f "$stats"
  return "$status"
}

build_tools

if [ $# -eq 2 ]; then
  echo "restoring $1 into $2 ..."
  measure "$build/quire" "$1" "$2"
  exit $?
fi

seed="${QUIRE_DEMO_SEED:-1}"
case_dir="$build/demo/seed-$seed"
# report.txt is written last: its presence marks a complete case.
if [ ! -f "$case_dir/report.txt" ] || [ ! -f "$case_dir/archive" ]; then
  echo "generating the demo case for seed $seed once (encoding its archive takes a while) ..."
  start=$SECONDS
  rm -rf "$case_dir"
  "$build/quire-lab" make-demo "$seed" "$case_dir"
  echo "demo case: $((SECONDS - start)) s"
else
  echo "using the demo case generated before in $case_dir"
fi

run_dir="$case_dir/run"
mkdir -p "$run_dir"
cd "$run_dir"
echo "restoring $case_dir/archive ..."
measure "$build/quire" "$case_dir/archive" restored
if cmp -s restored "$case_dir/document"; then
  echo "OK: the restored file equals the demo document ($(wc -c <restored) bytes)"
else
  echo "FAILED: the restored file differs from the demo document" >&2
  cmp restored "$case_dir/document" | head -1 >&2 || true
  exit 1
fi
