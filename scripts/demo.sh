#!/usr/bin/env bash
# The main job.
#   scripts/demo.sh                     restore the shipped full-layout archive
#                                       (tests/data/conformance/text-full) and check
#                                       the document against its recorded SHA-256
#   scripts/demo.sh --synthetic [SEED]  build the synthetic demo case once (cached in
#                                       build/demo/seed-SEED, SEED 1 by default),
#                                       restore it and compare
#   scripts/demo.sh ARCHIVE OUTPUT      restore ARCHIVE into OUTPUT with build/quire
# Each prints where the time goes: building, generating the demo case, and the
# time and peak memory of the restore. Builds into build/ when needed
# (QUIRE_BUILD_DIR picks another folder, QUIRE_JOBS the parallel jobs, default
# all CPUs). Exit status: 0 when the document
# was restored (and matches), 1 when not, 2 for a wrong command line.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
install_xxhash demo
build="$(cd "$root" && mkdir -p "${QUIRE_BUILD_DIR:-build}" && cd "${QUIRE_BUILD_DIR:-build}" && pwd)"
jobs="${QUIRE_JOBS:-$(nproc)}"

usage() {
  echo "usage: scripts/demo.sh [--synthetic [SEED] | ARCHIVE OUTPUT]" >&2
  exit 2
}

mode=shipped
case $# in
  0) ;;
  1 | 2)
    if [ "$1" = --synthetic ]; then
      mode=synthetic
      seed="${2:-1}"
      [[ "$seed" =~ ^[0-9]+$ ]] || usage
    elif [ $# -eq 2 ] && [[ "$1" != -* ]] && [ -n "$1" ] && [ -n "$2" ]; then
      mode=restore
    else
      usage
    fi
    ;;
  *) usage ;;
esac

# Builds the given targets, configuring build/ first when it is new.
build_targets() {
  local start=$SECONDS
  echo "building $* in $build/ ..."
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" -j"$jobs" --target "$@" >/dev/null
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

# Restores ARCHIVE into `restored` in the current directory (quire leaves its
# working file there); exits 1 when quire fails.
restore_here() {
  echo "restoring $1 ..."
  local status=0
  measure "$build/quire" "$1" restored || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: quire exited with status $status" >&2
    exit 1
  fi
}

restore_shipped() {
  local case_dir="$root/tests/data/conformance/text-full"
  local expected actual
  expected="$(awk '$2 == "document.bin" { print $1 }' "$case_dir/sha256")"
  if [ -z "$expected" ]; then
    echo "FAILED: $case_dir/sha256 records no SHA-256 for document.bin" >&2
    exit 1
  fi
  local run_dir="$build/demo/text-full"
  mkdir -p "$run_dir"
  cd "$run_dir"
  rm -f restored
  restore_here "$case_dir/archive"
  actual="$(sha256sum restored | cut -d ' ' -f 1)"
  if [ "$actual" = "$expected" ]; then
    echo "OK: the restored document ($(wc -c <restored) bytes) has the recorded SHA-256"
    rm -f restored
  else
    echo "FAILED: the restored document differs from the recorded one" >&2
    echo "  SHA-256 recorded: $expected" >&2
    echo "  SHA-256 restored: $actual ($(wc -c <restored) bytes, kept in $run_dir/restored)" >&2
    exit 1
  fi
}

restore_synthetic() {
  local case_dir="$build/demo/seed-$seed"
  # report.txt is written last: its presence marks a complete case.
  if [ ! -f "$case_dir/report.txt" ] || [ ! -f "$case_dir/archive" ]; then
    echo "generating the demo case for seed $seed once (encoding its archive takes a while) ..."
    local start=$SECONDS
    rm -rf "$case_dir"
    "$build/quire-lab" make-demo "$seed" "$case_dir"
    echo "demo case: $((SECONDS - start)) s"
  else
    echo "using the demo case generated before in $case_dir"
  fi
  mkdir -p "$case_dir/run"
  cd "$case_dir/run"
  restore_here "$case_dir/archive"
  if cmp -s restored "$case_dir/document"; then
    echo "OK: the restored file equals the demo document ($(wc -c <restored) bytes)"
  else
    echo "FAILED: the restored file differs from the demo document" >&2
    cmp restored "$case_dir/document" | head -1 >&2 || true
    exit 1
  fi
}

case $mode in
  shipped)
    build_targets quire
    restore_shipped
    ;;
  synthetic)
    build_targets quire quire-lab
    restore_synthetic
    ;;
  restore)
    build_targets quire
    echo "restoring $1 into $2 ..."
    measure "$build/quire" "$1" "$2"
    ;;
esac
