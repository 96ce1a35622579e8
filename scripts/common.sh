# shellcheck shell=bash
# Sourced by the check scripts: installs Debian packages they are missing,
# and runs a check over its cases.
# install_packages WHO PACKAGE... installs the packages (none: nothing to do)
# with apt-get, which needs root; prints the time taken, and on failure the
# installer's output, then exits 1.
install_packages() {
  local who=$1
  shift
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: $* missing; install them as root" >&2
    exit 1
  fi
  local start=$SECONDS log
  echo "installing $* ..."
  log="$(mktemp)"
  # One installer at a time: CI runs several check scripts at once.
  if ! flock /tmp/quire-apt.lock sh -c 'apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"' sh "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAILED: cannot install $*" >&2
    exit 1
  fi
  rm -f "$log"
  echo "install: $((SECONDS - start)) s"
}

# Debian's libxxhash-dev, whose one header (xxhash.h) every build compiles in.
install_xxhash() {
  [ -f /usr/include/xxhash.h ] || install_packages "$1" libxxhash-dev
}

# Clang 14 with its sanitizer and libFuzzer runtimes, for scripts/clang-check.sh
# and scripts/fuzz.sh, which build with clang++-14.
install_clang() {
  local missing=()
  install_xxhash "$1"
  command -v clang++-14 >/dev/null || missing+=(clang-14)
  [ -e "$(clang++-14 -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a" ] ||
    missing+=(libclang-rt-14-dev)
  install_packages "$1" "${missing[@]}"
}

# The 64-bit wine loader, wherever the distribution puts it; empty when missing.
find_wine() { command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || command -v wine || true; }

# install_windows_tools WHO [googletest]: the MinGW-w64 cross compiler and
# wine64 for the Windows scripts, and with googletest Debian's GoogleTest
# sources for the suite.
install_windows_tools() {
  local missing=()
  install_xxhash "$1"
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  [ -n "$(find_wine)" ] || missing+=(wine64)
  if [ "${2:-}" = googletest ] && [ ! -f /usr/src/googletest/CMakeLists.txt ]; then missing+=(googletest); fi
  install_packages "$1" "${missing[@]}"
}

# run_cases WHO OK_MESSAGE CHECK CASE... runs CHECK on every case, then prints
# the total time since $begin and exits 1 when any case failed.
run_cases() {
  local who=$1 ok=$2 check=$3 failed=0 item start=${begin:?}
  shift 3
  for item in "$@"; do
    "$check" "$item" || failed=1
  done
  echo "$who: $((SECONDS - start)) s"
  if [ "$failed" -ne 0 ]; then
    echo "$who FAILED" >&2
    exit 1
  fi
  echo "$who OK: $ok"
}

# same_file LABEL WRITTEN SHIPPED: says how the file written differs from the
# shipped one; returns 1 when it does.
same_file() {
  cmp "$2" "$3" >&2 && return 0
  echo "FAILED: $1: $(basename "$3") differs from the shipped one" >&2
  return 1
}

# decode_both LABEL STEP OPTION LAB...: decodes the case of round_trip (its
# data, out, len1, len2) with LAB... decode, OPTION (empty, or the words of
# one option) last, and compares both streams with the shipped ones; timed as
# STEP; returns 1 when anything differs.
decode_both() {
  local label=$1 step=$2 option=$3 start=$SECONDS status=0
  shift 3
  # shellcheck disable=SC2086 # the option's words, none when empty
  if "$@" decode "$data/archive" "$len1" "$len2" "$out/first.bin" "$out/second.bin" $option; then
    same_file "$label" "$out/first.bin" "$data/first.bin" || status=1
    same_file "$label" "$out/second.bin" "$data/second.bin" || status=1
  else
    echo "FAILED: $label: quire-lab decode${option:+ $option} failed" >&2
    status=1
  fi
  echo "$label: $step: $((SECONDS - start)) s"
  return "$status"
}

# round_trip LABEL CASE_DIR OUT_DIR LAB...: decodes the conformance case in
# CASE_DIR with LAB... (the command that runs quire-lab on the target, under
# qemu or wine), compares both streams with the shipped ones, decodes it again
# through a checkpoint (stopped at the first check, after 4,096 bytes, and
# gone on in a new model; for a case too short for a check, not), encodes them back and compares the archive, each
# timed; returns 1 when anything differs.
round_trip() {
  local label=$1 data=$2 out=$3
  shift 3
  local len1 len2 start status=0
  len1=$(wc -c <"$data/first.bin")
  len2=$(wc -c <"$data/second.bin")
  rm -rf "$out"
  mkdir -p "$out"
  decode_both "$label" decode "" "$@" || status=1
  # A decode has a check every 4,096 bytes within a stream, none at its end;
  # quire-lab refuses a stop at a check the decode does not reach.
  if (((len1 - 1) / 4096 + (len2 - 1) / 4096 > 0)); then
    decode_both "$label (resumed)" "decode resumed" "--resume-at 1" "$@" || status=1
  else
    echo "$label (resumed): no check to stop at"
  fi
  start=$SECONDS
  if "$@" encode "$data/first.bin" "$data/second.bin" "$out/archive"; then
    same_file "$label" "$out/archive" "$data/archive" || status=1
  else
    echo "FAILED: $label: quire-lab encode failed" >&2
    status=1
  fi
  echo "$label: encode: $((SECONDS - start)) s"
  return "$status"
}
