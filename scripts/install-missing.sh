#!/usr/bin/env bash
# `install-missing.sh CALLER PACKAGE...`: installs the Debian packages given
# (the ones a script found missing; none: nothing to do), quietly, printing
# the log only on failure. Needs root.
set -euo pipefail
caller=$1
shift
[ $# -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "$caller: $* missing; install them as root" >&2
  exit 1
fi
start=$SECONDS
echo "installing $* ..."
log="$(mktemp)"
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAILED: cannot install $*" >&2
  exit 1
fi
rm -f "$log"
echo "install: $((SECONDS - start)) s"
