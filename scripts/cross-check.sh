#!/usr/bin/env bash
# Usage: scripts/cross-check.sh [TARGET...]   TARGET: aarch64 armhf s390x windows
# (none: all four).
# Cross-builds quire and quire-lab for each Linux target (64-bit ARM, 32-bit
# ARM, big-endian IBM Z: the scalar code paths, and both byte orders) into
# build-TARGET/, then under qemu-user decodes the tiny and random conformance
# archives, comparing both streams byte for byte with the shipped ones, and
# encodes the streams back, comparing the archive. A warning in a cross build
# fails it. windows runs scripts/windows-check.sh. Installs the missing cross
# compilers and qemu-user first, in one go (needs root). Prints the time of
# each step and a summary line per target; exits non-zero on any failure.
# QUIRE_JOBS: the build's parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUIRE_JOBS:-$(nproc)}"
known=(aarch64 armhf s390x windows)
cases=(tiny random)
begin=$SECONDS
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"

usage() {
  echo "usage: scripts/cross-check.sh [TARGET...]  (TARGET: ${known[*]}; none: all)" >&2
  exit 2
}

# Debian's name for a Linux target: the compiler's prefix and the tree below /usr.
triplet() {
  case $1 in
    aarch64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    s390x) echo s390x-linux-gnu ;;
  esac
}

find_qemu() {
  local name
  case $1 in
    armhf) name="qemu-arm" ;;
    *) name="qemu-$1" ;;
  esac
  command -v "$name" || command -v "$name-static" || true
}

install_missing() {
  local missing=() need_qemu=0 target
  for target in "$@"; do
    [ "$target" = windows ] && continue  # its script sees to its own tools
    command -v "$(triplet "$target")-g++" >/dev/null || missing+=("g++-$(triplet "$target")")
    [ -n "$(find_qemu "$target")" ] || need_qemu=1
  done
  [ "$need_qemu" -eq 1 ] && missing+=(qemu-user)
  install_packages cross-check "${missing[@]}"
}

# Builds into $build; the compiler's output goes to build.log, shown when the
# build fails or warns.
cross_build() {
  local target=$1 start=$SECONDS log="$build/build.log"
  echo "$target: cross-building quire and quire-lab in $build/ ..."
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIRE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/$target-toolchain.cmake" &&
    cmake --build "$build" -j"$jobs" --target quire quire-lab; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAILED: $target: the build failed" >&2
    return 1
  fi
  if grep -q "warning:" "$log"; then
    grep -A3 "warning:" "$log" >&2
    echo "FAILED: $target: the build warns" >&2
    return 1
  fi
  echo "$target: build: $((SECONDS - start)) s"
}

# Runs one of the cross-built programs under qemu.
run() {
  local program=$1
  shift
  "$qemu" -L "$sysroot" "$build/$program" "$@"
}

# Decodes one conformance case and encodes its streams back, under qemu.
check_case() {
  round_trip "$target: $1" "$root/tests/data/conformance/$1" "$build/check/$1" \
    "$qemu" -L "$sysroot" "$build/quire-lab"
}

check_linux_target() {
  target=$1
  build="$root/build-$target"
  sysroot="/usr/$(triplet "$target")"
  qemu="$(find_qemu "$target")"
  cross_build "$target" || return 1
  run quire --version >/dev/null || { echo "FAILED: $target: the cross-built quire does not run" >&2; return 1; }
  local status=0 name
  for name in "${cases[@]}"; do
    check_case "$name" || status=1
  done
  return "$status"
}

check_windows() {
  local script="$root/scripts/windows-check.sh"
  if [ ! -f "$script" ]; then
    echo "FAILED: windows: scripts/windows-check.sh missing" >&2
    return 1
  fi
  bash "$script"
}

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${known[@]}")
for target in "${targets[@]}"; do
  [[ " ${known[*]} " == *" $target "* ]] || { echo "cross-check: unknown target '$target'" >&2; usage; }
done

install_xxhash cross-check
install_missing "${targets[@]}"
summary=()
failed=0
for target in "${targets[@]}"; do
  start=$SECONDS
  if [ "$target" = windows ]; then
    check_windows && result=OK || result=FAILED
  else
    check_linux_target "$target" && result=OK || result=FAILED
  fi
  [ "$result" = OK ] || failed=1
  summary+=("$target: $result ($((SECONDS - start)) s)")
done

echo "cross-check: $((SECONDS - begin)) s"
for line in "${summary[@]}"; do echo "  $line"; done
if [ "$failed" -ne 0 ]; then
  echo "cross-check FAILED" >&2
  exit 1
fi
echo "cross-check OK: ${targets[*]}"
