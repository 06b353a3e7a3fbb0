#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

cd "$build"
ctest --output-on-failure --parallel "${KESTRANE_JOBS:-$(nproc)}" "$@"
