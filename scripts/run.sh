#!/usr/bin/env bash
# Sets up, builds and starts Orbisel Hub. Without a display it runs under Xvfb.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target OrbiselHub

if [[ -z "${DISPLAY:-}" ]]; then
    echo "No display: running Orbisel Hub under Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/app/main/OrbiselHub" "$@"
fi

exec "$build/app/main/OrbiselHub" "$@"
