#!/usr/bin/env bash
# Runs the metadata fuzzer for the given number of seconds (default 600) on a scratch copy of
# the seed corpus; crashing inputs land in fuzz/findings/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build-fuzz}"
seconds="${2:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$here"/corpus/* "$work"/
mkdir -p "$here/findings"
"$build/metadata-fuzzer" -max_total_time="$seconds" -dict="$here/metadata.dict" -max_len=70000 -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$here/findings/" "$work"
