#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer built in) and runs each for SECONDS (default 60)
# on a copy of its kept corpus: text_stages_fuzz on tests/data/fuzz-corpus,
# pipeline_fuzz on tests/data/pipeline-fuzz-corpus. Installs clang and its
# runtimes first when missing (needs root). Prints the time of each step;
# exits non-zero on any finding (crash, leak, timeout, out of memory,
# sanitizer report), naming the input that caused it.
# The tree is never changed: new inputs stay in BUILD/corpus/TARGET and join
# the kept corpus only by hand (the command is printed). A finding's input,
# once the fault is fixed, is added to the kept corpus.
# QUIRE_BUILD_DIR picks the build folder (default build-fuzz), QUIRE_JOBS the
# build's parallel jobs, QUIRE_FUZZ_TIMEOUT the seconds one input may take
# (default 30; a run of the whole decompressor takes well under one).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-fuzz}"
jobs="${QUIRE_JOBS:-$(nproc)}"
seconds="${1:-60}"
timeout="${QUIRE_FUZZ_TIMEOUT:-30}"
targets=(text_stages_fuzz:fuzz-corpus pipeline_fuzz:pipeline-fuzz-corpus checkpoint_fuzz:checkpoint-fuzz-corpus)
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

fuzz_build() {
  local start=$SECONDS
  echo "building the fuzz targets in $build/ ..."
  CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIRE_FUZZ=ON -DQUIRE_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target text_stages_fuzz pipeline_fuzz checkpoint_fuzz >/dev/null
  echo "build: $((SECONDS - start)) s"
}

# Runs one target on a fresh copy of its kept corpus; the target's own
# output (the decompressor's messages) is silenced, the fuzzer's and the
# sanitizers' go to BUILD/TARGET.log. Returns 1 on a finding.
run_target() {
  local target=${1%%:*} kept=tests/data/${1#*:} start=$SECONDS status=0
  local corpus="$build/corpus/$target" findings="$build/findings/$target" log="$build/$target.log"
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  cp "$root/$kept"/* "$corpus"/
  echo "running $target for $seconds s on a copy of $kept ..."
  "$build/$target" -max_total_time="$seconds" -timeout="$timeout" -close_fd_mask=3 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?
  local runs found
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
  found=$(find "$findings" -type f)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    tail -n 40 "$log" >&2
    echo "FAILED: $target (exit $status) on input: ${found:-none written; see $log}" >&2
    echo "  replay: $build/$target ${found:-INPUT}" >&2
    return 1
  fi
  local added
  added=$(comm -13 <(ls "$root/$kept") <(ls "$corpus") | wc -l)
  echo "$target: ${runs:-?} runs, no finding, $added new inputs ($((SECONDS - start)) s)"
  if [ "$added" -gt 0 ]; then
    echo "  to keep the ones that reach new edges: $build/$target -merge=1 -use_counters=0 $root/$kept $corpus"
  fi
}

install_clang fuzz
fuzz_build
run_cases fuzz "no finding in $seconds s per target" run_target "${targets[@]}"
