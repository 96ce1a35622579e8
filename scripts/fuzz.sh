#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer built in) and runs each for SECONDS (default 60)
# on a copy of its kept corpus: text_stages_fuzz on tests/data/fuzz-corpus,
# pipeline_fuzz on tests/data/pipeline-fuzz-corpus. Installs clang and its
# runtimes first when missing (needs root). Prints per target the runs, runs
# per second, edges covered and findings, and the time of each step; exits
# non-zero on any finding (crash, leak, timeout, out of memory, sanitizer
# report), naming the input that caused it.
# Without --keep the tree is never changed (CI runs it so): new inputs stay in
# BUILD/corpus/TARGET. With --keep, after runs without a finding, the inputs
# that reach edges the kept corpus does not join it (libFuzzer's merge, not a
# copy), for the suite to replay; commit them. A finding's input, once the
# fault is fixed, is added to the kept corpus by hand.
# pipeline_fuzz runs in QUIRE_FUZZ_WORKERS processes at once (default a third
# of the CPUs, at most 4, at least 1) on one shared corpus; its figures are
# their sums (edges: the most any of them reached).
# QUIRE_BUILD_DIR picks the build folder (default build-fuzz), QUIRE_JOBS the
# build's parallel jobs, QUIRE_FUZZ_TIMEOUT the seconds one input may take
# (default 30; a run of the whole decompressor takes well under one).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-fuzz}"
jobs="${QUIRE_JOBS:-$(nproc)}"
keep=0
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
seconds="${1:-60}"
timeout="${QUIRE_FUZZ_TIMEOUT:-30}"
workers="${QUIRE_FUZZ_WORKERS:-$(( $(nproc) / 3 > 4 ? 4 : $(nproc) / 3 ))}"
[ "$workers" -ge 1 ] || workers=1
targets=(text_stages_fuzz:fuzz-corpus:1 pipeline_fuzz:pipeline-fuzz-corpus:"$workers" checkpoint_fuzz:checkpoint-fuzz-corpus:1)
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

# Runs one target (TARGET:CORPUS:WORKERS) on a fresh copy of its kept corpus,
# in WORKERS processes sharing it; the target's own output (the
# decompressor's messages) is silenced, the fuzzer's and the sanitizers' go to
# BUILD/TARGET.log (with workers, to BUILD/TARGET.workers/fuzz-N.log).
# Returns 1 on a finding.
run_target() {
  local target=${1%%:*} rest=${1#*:}
  local kept=tests/data/${rest%%:*} n=${rest#*:} start=$SECONDS status=0
  local corpus="$build/corpus/$target" findings="$build/findings/$target" log="$build/$target.log"
  local logs="$build/$target.workers"
  rm -rf "$corpus" "$findings" "$logs"
  mkdir -p "$corpus" "$findings" "$logs"
  cp "$root/$kept"/* "$corpus"/
  echo "running $target for $seconds s in $n process(es) on a copy of $kept ..."
  # Energy scaled by run time: the slow inputs (long streams, two lanes) are
  # mutated less often, for more runs in the time.
  local flags=(-max_total_time="$seconds" -timeout="$timeout" -close_fd_mask=3 -entropic_scale_per_exec_time=1
    -artifact_prefix="$findings/")
  if [ "$n" -gt 1 ]; then
    (cd "$logs" && "$build/$target" -jobs="$n" -workers="$n" "${flags[@]}" "$corpus") >"$log" 2>&1 || status=$?
  else
    "$build/$target" "${flags[@]}" "$corpus" >"$log" 2>&1 || status=$?
    cp "$log" "$logs/fuzz-0.log"
  fi
  local runs=0 took=1 edges=0 found r t e f
  for f in "$logs"/fuzz-*.log; do
    r=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1/p' "$f")
    t=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$f")
    e=$(grep -o 'cov: [0-9]*' "$f" | tail -n 1 | cut -d' ' -f2)
    runs=$((runs + ${r:-0}))
    [ "${t:-0}" -le "$took" ] || took=$t
    [ "${e:-0}" -le "$edges" ] || edges=$e
  done
  found=$(find "$findings" -type f)
  local figures="$runs runs, $((runs / took)) runs/s, $edges edges"
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    for f in "$logs"/fuzz-*.log; do
      if ! grep -q '^Done ' "$f"; then tail -n 40 "$f" >&2; fi
    done
    echo "$target: $figures, $(echo "$found" | grep -c .) findings" >&2
    echo "FAILED: $target (exit $status) on input: ${found:-none written; see $logs/}" >&2
    echo "  replay: $build/$target ${found:-INPUT}" >&2
    return 1
  fi
  local added
  added=$(comm -13 <(ls "$root/$kept") <(ls "$corpus") | wc -l)
  echo "$target: $figures, 0 findings, $added new inputs ($((SECONDS - start)) s)"
  if [ "$keep" -eq 1 ] && [ "$added" -gt 0 ]; then
    keep_new_inputs "$target" "$root/$kept" "$corpus" || return 1
  fi
}

# Merges the run's corpus into the kept one: only inputs that reach edges
# the kept inputs do not are added (edges alone, not hit counts, so that the
# kept corpus stays small for the suite to replay).
keep_new_inputs() {
  local target=$1 kept=$2 corpus=$3 before
  before=$(ls "$kept" | wc -l)
  if ! "$build/$target" -merge=1 -use_counters=0 -timeout="$timeout" -close_fd_mask=3 "$kept" "$corpus" \
    >"$build/$target.merge.log" 2>&1; then
    tail -n 20 "$build/$target.merge.log" >&2
    echo "FAILED: $target: merge into $kept" >&2
    return 1
  fi
  echo "  kept: $(( $(ls "$kept" | wc -l) - before )) inputs joined ${kept#"$root"/}"
}

install_clang fuzz
fuzz_build
run_cases fuzz "no finding in $seconds s per target" run_target "${targets[@]}"
