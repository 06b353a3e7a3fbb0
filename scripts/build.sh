#!/usr/bin/env bash
# Configures and builds into build/ (or $KESTRANE_BUILD_DIR). Extra arguments go to
# `cmake --build`, e.g. `--target OrbiselHub`.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"

source "$root/scripts/ccache-env.sh"

if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KESTRANE_BUILD_TYPE:-Debug}"
fi

# KESTRANE_JOBS limits the parallel jobs (several builds sharing one machine).
cmake --build "$build" --parallel "${KESTRANE_JOBS:-$(nproc)}" "$@"
