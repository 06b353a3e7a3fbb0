#!/usr/bin/env bash
# Sets up, builds and starts Orbisel Hub with an emulated device: the device emulator runs in
# the background while the application runs, and is stopped when it ends. Without a display
# the application runs under Xvfb. Lines typed into this terminal go to the emulator: "list",
# "remove <id>" unplugs a device, "add" plugs one in (kestrane-device-emulator --help lists
# them all). Arguments are passed to Orbisel Hub (e.g. --bypass-updater, --locale=fr-FR).
# Ctrl+C or SIGTERM to this script asks Orbisel Hub to quit (a second one ends it at once); the
# X server and the emulator are stopped after it, and the exit status is 130 or 143.
#
#   KESTRANE_EMULATOR_MODEL    the emulated device's model (default: orbisel-two; see
#                              kestrane-device-emulator --help for the models built in)
#   KESTRANE_EMULATOR_DEVICES  how many devices it serves (default: 1)
#   KESTRANE_EMULATOR=0        start no emulator (a real or separately run driver)
#   KESTRANE_DEVICE_DIR        the device-interface folder both share (default: a fresh one)
#   KESTRANE_RUN_BUILD=0       neither install packages nor build (it is built already)
#   KESTRANE_BUILD_DIR         the build tree to run from (default: build-hub, an optimised
#                              build with debug information, apart from the tests' Debug tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build-hub}"
model="${KESTRANE_EMULATOR_MODEL:-orbisel-two}"
devices="${KESTRANE_EMULATOR_DEVICES:-1}"

if [[ "${KESTRANE_RUN_BUILD:-1}" != "0" ]]; then
    bash "$root/scripts/setup.sh"
    KESTRANE_BUILD_DIR="$build" KESTRANE_BUILD_TYPE="${KESTRANE_BUILD_TYPE:-RelWithDebInfo}" \
        bash "$root/scripts/build.sh" --target OrbiselHub kestrane-device-emulator
fi

# Everything the run makes goes in one folder of its own, removed at the end: the device
# folder, the mutexes beside it and the X server's key. Interface sockets are limited to 107
# bytes: a temporary folder whose path leaves too little room for theirs is passed over.
run_dir="$(mktemp -d "${TMPDIR:-/tmp}/kdev.XXXXXX")"
if (( ${#run_dir} > 36 )); then
    rmdir "$run_dir"
    run_dir="$(mktemp -d /tmp/kdev.XXXXXX)"
fi
if [[ -z "${KESTRANE_DEVICE_DIR:-}" ]]; then
    export KESTRANE_DEVICE_DIR="$run_dir/d"
    mkdir "$KESTRANE_DEVICE_DIR"
fi

# The programs run in sessions of their own, out of the terminal's reach: Ctrl+C interrupts
# only this script, which asks Orbisel Hub to quit and stops the X server and the emulator
# once it has ended. (Had they the same signal, the X server would go before the application.)
emulator_pid=""
x_pid=""
hub_pid=""
# The signals that came, and the exit status of the last.
signals=0
signal_status=""
stopping=""

stop() {
    local pid="$1"
    [[ -n "$pid" ]] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    # A signal cuts a wait short: wait until it has ended.
    while kill -0 "$pid" 2>/dev/null; do
        wait "$pid" 2>/dev/null || true
    done
}

stop_all() {
    stopping=1
    stop "$hub_pid"
    hub_pid=""
    stop "$x_pid"
    stop "$emulator_pid"
    rm -rf "$run_dir"
}
trap stop_all EXIT

# While Orbisel Hub runs, each signal is passed on to it: the first asks it to quit, a second
# ends it at once. Before it runs the script ends (and stops what it started); once it has
# ended the script is stopping the rest anyway.
on_signal() {
    signals=$((signals + 1))
    signal_status="$2"
    if [[ -n "$hub_pid" ]]; then
        kill -s "$1" "$hub_pid" 2>/dev/null || true
    elif [[ -z "$stopping" ]]; then
        exit "$2"
    fi
}
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
# The terminal went away, or Ctrl+\ was typed: quit as for SIGTERM.
trap 'on_signal TERM 129' HUP
trap 'on_signal TERM 131' QUIT

if [[ "${KESTRANE_EMULATOR:-1}" != "0" ]]; then
    echo "Starting the device emulator (model $model, $devices device(s)) in $KESTRANE_DEVICE_DIR"
    # The emulator reads this script's input: a person types its commands into this terminal.
    setsid "$build/tools/device-emulator/kestrane-device-emulator" --model "$model" --devices "$devices" <&0 &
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

hub_environment=()
if [[ -z "${DISPLAY:-}" ]]; then
    # An X server of the run's own, on the first free display, open only to the holder of its key.
    cookie="$(mcookie)"
    touch "$run_dir/xauthority"
    # The server takes every key in the file, whatever display it names.
    xauth -q -f "$run_dir/xauthority" add :0 . "$cookie"
    : >"$run_dir/display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$run_dir/xauthority" \
        3>"$run_dir/display" </dev/null >"$run_dir/xvfb.log" 2>&1 &
    x_pid=$!
    # It writes its display number once it takes connections.
    until read -r display_number <"$run_dir/display"; do
        if ! kill -0 "$x_pid" 2>/dev/null; then
            echo "The X server did not start:" >&2
            cat "$run_dir/xvfb.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    xauth -q -f "$run_dir/xauthority" add ":$display_number" . "$cookie"
    hub_environment=(DISPLAY=":$display_number" XAUTHORITY="$run_dir/xauthority")
    echo "No display: running Orbisel Hub under Xvfb (display :$display_number)."
fi

env "${hub_environment[@]}" setsid "$build/hub/main/OrbiselHub" "$@" </dev/null &
hub_pid=$!
# A signal cuts the wait short (its trap runs first): wait again until the program has ended.
while :; do
    seen=$signals
    status=0
    wait "$hub_pid" || status=$?
    if ((signals == seen)); then break; fi
done
hub_pid=""

stop_all
trap - EXIT
exit "${signal_status:-$status}"
