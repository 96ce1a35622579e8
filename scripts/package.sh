#!/usr/bin/env bash
# Makes the release packages with cpack and checks what is in them:
#   deb  the Debian package (quire, quire-lab, their manual pages, the README, the
#        pages of docs/, the licence, the copyright file with the licence's text
#        and the changelog) from build/,
#        checked by lintian (installed when missing), which must report no error
#        or warning
#   zip  the Windows zip (quire.exe, quire-lab.exe, the README, the pages of docs/,
#        the licence) from build-windows/, all in one folder named after the release
# No argument: both. The build folders must hold a release build (scripts/test.sh
# makes build/, scripts/cross-check.sh windows makes build-windows/).
# QUIRE_BUILD_DIR / QUIRE_WINDOWS_BUILD_DIR pick other folders. Prints each
# package's path and time; exits non-zero when one cannot be made or lacks a file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
install_xxhash package
linux_build="${QUIRE_BUILD_DIR:-$root/build}"
windows_build="${QUIRE_WINDOWS_BUILD_DIR:-$root/build-windows}"

usage() { echo "usage: scripts/package.sh [deb|zip]..." >&2; exit 2; }

# Runs cpack in $1 and prints the one package it made (matching $2).
make_package() {
  local build=$1 pattern=$2
  [ -f "$build/CMakeCache.txt" ] || { echo "FAILED: no build in $build/" >&2; return 1; }
  rm -f "$build"/$pattern
  (cd "$build" && cpack >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; echo "FAILED: cpack in $build/" >&2; return 1; }
  ls "$build"/$pattern
}

# Fails unless the listing on stdin names every one of the given paths.
check_listing() {
  local listing missing=0
  listing="$(cat)"
  for path in "$@"; do
    grep -qE "(^|[ /])${path}\$" <<<"$listing" || { echo "FAILED: the package lacks $path" >&2; missing=1; }
  done
  return "$missing"
}

# Fails unless the text on stdin carries the project's licence, by its grant and its holder.
has_licence() {
  local text
  text="$(cat)"
  if ! grep -q 'Permission is hereby granted, free of charge' <<<"$text" ||
    ! grep -q 'THE SOFTWARE IS PROVIDED "AS IS"' <<<"$text"; then
    echo "FAILED: $1 does not carry the licence's text" >&2
    return 1
  fi
  case $1 in
    *copyright) grep -q '^License: Expat$' <<<"$text" ;;
    *) grep -q 'Copyright (c) 2026 Quire developers' <<<"$text" ;;
  esac || { echo "FAILED: $1 does not name the licence or its holder" >&2; return 1; }
}

package_deb() {
  local start=$SECONDS package report
  command -v lintian >/dev/null || install_packages package lintian
  package="$(make_package "$linux_build" 'quire_*.deb')"
  dpkg-deb -c "$package" | awk '{print $NF}' |
    check_listing usr/bin/quire usr/bin/quire-lab usr/share/man/man1/quire.1.gz usr/share/man/man1/quire-lab.1.gz \
      usr/share/doc/quire/README.md usr/share/doc/quire/docs/architecture.md usr/share/doc/quire/copyright \
      usr/share/doc/quire/LICENSE usr/share/doc/quire/changelog.gz
  # The licence's own words, not only a file of that name: in the copyright file and beside the README.
  for file in copyright LICENSE; do
    dpkg-deb --fsys-tarfile "$package" | tar -xO "./usr/share/doc/quire/$file" | has_licence "$package: $file" || return 1
  done
  if ! report="$(lintian --fail-on error,warning "$package" 2>&1)"; then
    # Root is how CI runs; lintian only advises against it.
    grep -v 'running with root privileges' <<<"$report" >&2
    echo "FAILED: lintian finds errors or warnings in $package" >&2
    return 1
  fi
  echo "deb: $package, lintian clean ($((SECONDS - start)) s)"
}

package_zip() {
  local start=$SECONDS package folder
  package="$(make_package "$windows_build" 'quire-*.zip')"
  command -v unzip >/dev/null || { echo "FAILED: unzip is needed to check $package" >&2; return 1; }
  folder="$(basename "$package" .zip)"
  unzip -Z1 "$package" | check_listing "$folder/quire.exe" "$folder/quire-lab.exe" "$folder/README.md" \
    "$folder/docs/architecture.md" "$folder/LICENSE"
  unzip -p "$package" "$folder/LICENSE" | has_licence "$package: LICENSE" || return 1
  if unzip -Z1 "$package" | grep -qv "^$folder/"; then
    echo "FAILED: $package holds files outside its folder $folder/" >&2
    return 1
  fi
  echo "zip: $package, in $folder/ ($((SECONDS - start)) s)"
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb zip)
for kind in "${kinds[@]}"; do
  case "$kind" in deb | zip) ;; *) usage ;; esac
done
for kind in "${kinds[@]}"; do "package_$kind"; done
