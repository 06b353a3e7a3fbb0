#!/usr/bin/env bash
# Sets up, builds and starts Orbisel Hub with an emulated device: the device emulator runs in
# the background while the application runs, and is stopped when it ends. Without a display
# the application runs under Xvfb. Lines typed into this terminal go to the emulator: "list",
# "remove <id>" unplugs a device, "add" plugs one in (kestrane-device-emulator --help lists
# them all). Arguments are passed to Orbisel Hub (e.g. --bypass-updater, --locale=fr-FR).
#
#   KESTRANE_EMULATOR_MODEL    the emulated device's model (default: orbisel-two; see
#                              kestrane-device-emulator --help for the models built in)
#   KESTRANE_EMULATOR_DEVICES  how many devices it serves (default: 1)
#   KESTRANE_EMULATOR=0        start no emulator (a real or separately run driver)
#   KESTRANE_DEVICE_DIR        the device-interface folder both share (default: a fresh one)
#   KESTRANE_RUN_BUILD=0       neither install packages nor build (it is built already)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"
model="${KESTRANE_EMULATOR_MODEL:-orbisel-two}"
devices="${KESTRANE_EMULATOR_DEVICES:-1}"

if [[ "${KESTRANE_RUN_BUILD:-1}" != "0" ]]; then
    bash "$root/scripts/setup.sh"
    bash "$root/scripts/build.sh" --target OrbiselHub kestrane-device-emulator
fi

# Short path: interface sockets are limited to 107 bytes.
own_device_dir=""
if [[ -z "${KESTRANE_DEVICE_DIR:-}" ]]; then
    own_device_dir="$(mktemp -d /tmp/kdev.XXXXXX)"
    export KESTRANE_DEVICE_DIR="$own_device_dir"
fi

emulator_pid=""
stop_emulator() {
    if [[ -n "$emulator_pid" ]] && kill -0 "$emulator_pid" 2>/dev/null; then
        kill -TERM "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    emulator_pid=""
    if [[ -n "$own_device_dir" ]]; then
        rm -rf "$own_device_dir"
    fi
}
trap stop_emulator EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ "${KESTRANE_EMULATOR:-1}" != "0" ]]; then
    echo "Starting the device emulator (model $model, $devices device(s)) in $KESTRANE_DEVICE_DIR"
    # The emulator reads this script's input: a person types its commands into this terminal.
    "$build/tools/device-emulator/kestrane-device-emulator" --model "$model" --devices "$devices" <&0 &
    emulator_pid=$!
    # The device is there once its control interface is.
    for _ in $(seq 1 100); do
        if compgen -G "$KESTRANE_DEVICE_DIR/*/*/pal" >/dev/null; then break; fi
        if ! kill -0 "$emulator_pid" 2>/dev/null; then
            echo "The device emulator did not start." >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "Type \"list\", \"remove <id>\" (unplug) or \"add\" (plug in) and Enter to drive the emulated device."
fi

status=0
if [[ -z "${DISPLAY:-}" ]]; then
    echo "No display: running Orbisel Hub under Xvfb."
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/hub/main/OrbiselHub" "$@" </dev/null || status=$?
else
    "$build/hub/main/OrbiselHub" "$@" </dev/null || status=$?
fi
exit "$status"
