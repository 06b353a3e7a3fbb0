#!/usr/bin/env bash
# check-catalogue.sh <OrbiselHub> <names.txt>
# Passes when "OrbiselHub --run-tests --list-test-names-only", with no pattern and with "*",
# prints exactly the scenarios of names.txt that are not commented out, in that order, and
# nothing else. Listing opens no window, so it runs without a display; the program meets no
# device (an empty device folder).
set -u
app="$1"; names="$2"

devices="$(mktemp -d /tmp/kdev-list-XXXXXX)"
trap 'rm -rf "$devices"' EXIT

expected="$(grep -v '^#' "$names")"
status=0

# Without a pattern the framework leaves hidden cases out; "*" takes every case the program
# holds, hidden ones too, so both must list the catalogue alone.
for pattern in "" "*"; do
    arguments=(--run-tests --list-test-names-only)
    [[ -n "$pattern" ]] && arguments+=("$pattern")

    # The framework's exit status for a listing is the number of cases listed.
    listed="$(env -u DISPLAY KESTRANE_DEVICE_DIR="$devices" "$app" "${arguments[@]}" 2>&1)"

    # The framework's banner in debug builds is no scenario.
    actual="$(grep -v '^JUCE v' <<<"$listed")"

    if [[ "$actual" != "$expected" ]]; then
        echo "With the pattern '$pattern' the program lists (<) other cases than the catalogue (>):"
        diff <(echo "$actual") <(echo "$expected")
        status=1
    fi
done

[[ $status -eq 0 ]] || exit 1
echo "$actual"
echo "$(wc -l <<<"$actual") scenarios, in the catalogue's order"
