#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

# A full disk shows up as unrelated link or temporary-folder failures: say it first.
mkdir -p "$build"
free_kib=$(df -Pk "$build" | awk 'NR == 2 { print $4 }')
if ((free_kib < 10 * 1024 * 1024)); then
    echo "warning: $((free_kib / 1024)) MiB free under $build; the build, its sanitizer trees and ccache take about 10 GiB" >&2
fi
bash "$root/scripts/build.sh"
# The sanitizer and fuzz tests build trees of their own: the same ccache settings.
source "$root/scripts/ccache-env.sh"

cd "$build"
status=0
ctest --output-on-failure --parallel "${KESTRANE_JOBS:-$(nproc)}" "$@" || status=$?

# CTest hides the output of a skipped test: show why each one skipped.
grep -h '^[^ ]* skipped: ' Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
