#!/usr/bin/env bash
# Makes the README's screenshot: Orbisel Hub, started by scripts/run.sh with an emulated
# Orbisel Two on a screen of its own (Xvfb), photographed once the hub shows live meters.
# The picture is not committed; it is written to build/screenshots/orbisel-hub.png or to the
# file given.
#
#   scripts/screenshot.sh [output.png]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The tree scripts/run.sh builds and runs from.
build="${KESTRANE_BUILD_DIR:-$root/build-hub}"
output="${1:-$root/build/screenshots/orbisel-hub.png}"
mkdir -p "$(dirname "$output")"
output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"

if [[ -z "${KESTRANE_SCREENSHOT_BUILT:-}" ]]; then
    bash "$root/scripts/setup.sh"
    KESTRANE_BUILD_DIR="$build" KESTRANE_BUILD_TYPE="${KESTRANE_BUILD_TYPE:-RelWithDebInfo}" \
        bash "$root/scripts/build.sh" --target OrbiselHub kestrane-device-emulator
fi

if [[ -z "${KESTRANE_SCREENSHOT_DISPLAY:-}" ]]; then
    # A screen of its own, so nothing else is in the picture.
    exec env KESTRANE_SCREENSHOT_DISPLAY=1 KESTRANE_SCREENSHOT_BUILT=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$output"
fi

# A home of its own: no settings of the person running it are read or written. The consent
# question is answered by the option, so the hub shows at once.
home="$(mktemp -d /tmp/hub-screenshot.XXXXXX)"
trap 'rm -rf "$home"' EXIT
HOME="$home" KESTRANE_RUN_BUILD=0 KESTRANE_BUILD_DIR="$build" bash "$root/scripts/run.sh" --bypass-updater --bypass-analytics </dev/null >"$home/run.log" 2>&1 &
run_pid=$!

window=""
for _ in $(seq 1 300); do
    window="$(xwininfo -root -children 2>/dev/null | awk '/"Orbisel Hub"/ { print $1; exit }')"
    [[ -n "$window" ]] && break
    if ! kill -0 "$run_pid" 2>/dev/null; then
        cat "$home/run.log" >&2
        echo "Orbisel Hub did not start." >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z "$window" ]]; then
    echo "No Orbisel Hub window appeared." >&2
    exit 1
fi

# Long enough for the device's state to arrive and the meters to move.
sleep 3
import -window "$window" "$output"
echo "Wrote $output"

# The application quits on SIGTERM as on a closed window; run.sh then stops the emulator.
pkill -TERM -P "$run_pid" OrbiselHub 2>/dev/null || true
wait "$run_pid" || true
