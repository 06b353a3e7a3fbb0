#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# The sanitizer and fuzz tests build trees of their own: the same ccache settings.
source "$root/scripts/ccache-env.sh"

cd "$build"
status=0
ctest --output-on-failure --parallel "${KESTRANE_JOBS:-$(nproc)}" "$@" || status=$?

# CTest hides the output of a skipped test: show why each one skipped.
grep -h '^[^ ]* skipped: ' Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
