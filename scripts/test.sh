#!/usr/bin/env bash
# Builds (when needed) and runs the whole test suite, the long end-to-end test included.
# Extra arguments go to ctest, e.g. `scripts/test.sh -LE long` to skip the long test.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --parallel 2 "$@"
