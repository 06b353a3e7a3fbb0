#!/usr/bin/env bash
# fuzz/run.sh [seconds]: builds the fuzz tree (build/fuzz, with clang) and runs every fuzzer
# for the given time (default 600 s) on a scratch copy of its seeds, $KESTRANE_JOBS (else every
# core) at a time. An input that breaks a fuzzer is saved in fuzz/findings/; the test command
# runs the same for 20 s each.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${KESTRANE_BUILD_DIR:-$root/build}"
source "$root/scripts/ccache-env.sh"

cmake -DSOURCE="$root" -DBINARY="$build/fuzz" -DGENERATOR=Ninja \
    -DCLANGXX="$(command -v clang++ || true)" -DSECONDS="${1:-600}" -DARTIFACTS="$here/findings" \
    -P "$here/RunFuzz.cmake"
