#!/usr/bin/env bash
# Cross-builds quire and quire-lab for 64-bit ARM (the scalar code paths) and
# decodes the tiny and random conformance archives under qemu-user, comparing
# both streams byte for byte with the shipped ones. Installs Debian's cross
# compiler and qemu-user first when they are missing (needs root). Prints the
# time of each step; exits non-zero on any failure.
# QUIRE_BUILD_DIR picks the build folder (default build-aarch64), QUIRE_JOBS the
# build's parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUIRE_BUILD_DIR:-$root/build-aarch64}"
jobs="${QUIRE_JOBS:-$(nproc)}"
sysroot=/usr/aarch64-linux-gnu
cases=(tiny random)
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

find_qemu() { command -v qemu-aarch64 || command -v qemu-aarch64-static || true; }

install_missing() {
  local missing=()
  command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
  [ -n "$(find_qemu)" ] || missing+=(qemu-user)
  install_packages cross-check "${missing[@]}"
}

cross_build() {
  local start=$SECONDS
  echo "cross-building quire and quire-lab in $build/ ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIRE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/aarch64-toolchain.cmake" >/dev/null
  cmake --build "$build" -j"$jobs" --target quire quire-lab >/dev/null
  echo "build: $((SECONDS - start)) s"
}

# Decodes one conformance case under qemu and compares both streams; says
# what differs and returns 1 when anything does.
check_case() {
  local name=$1 start=$SECONDS
  local data="$root/tests/data/conformance/$name" out="$build/check/$name"
  local len1 len2 status=0
  len1=$(wc -c <"$data/first.bin")
  len2=$(wc -c <"$data/second.bin")
  rm -rf "$out"
  mkdir -p "$out"
  "$qemu" -L "$sysroot" "$build/quire-lab" decode "$data/archive" "$len1" "$len2" \
    "$out/first.bin" "$out/second.bin" || { echo "FAILED: $name: quire-lab decode failed" >&2; return 1; }
  for stream in first.bin second.bin; do
    if ! cmp "$out/$stream" "$data/$stream" >&2; then
      echo "FAILED: $name: $stream differs from the shipped one" >&2
      status=1
    fi
  done
  [ "$status" -eq 0 ] && echo "$name: both streams match ($((SECONDS - start)) s)"
  return "$status"
}

install_missing
qemu="$(find_qemu)"
cross_build
"$qemu" -L "$sysroot" "$build/quire" --version >/dev/null || { echo "FAILED: the cross-built quire does not run" >&2; exit 1; }
run_cases cross-check "the aarch64 build decodes ${cases[*]} exactly" check_case "${cases[@]}"
