#!/usr/bin/env bash
# check-catalogue.sh <OrbiselHub> <names.txt>
# Passes when "OrbiselHub --run-tests --list-test-names-only" prints exactly the scenarios of
# names.txt that are not commented out, in that order, and nothing else. Listing opens no
# window, so it runs without a display; the program meets no device (an empty device folder).
set -u
app="$1"; names="$2"

devices="$(mktemp -d /tmp/kdev-list-XXXXXX)"
trap 'rm -rf "$devices"' EXIT

# The framework's exit status for a listing is the number of cases listed.
listed="$(env -u DISPLAY KESTRANE_DEVICE_DIR="$devices" "$app" --run-tests --list-test-names-only 2>&1)"

# The framework's banner in debug builds is no scenario.
actual="$(grep -v '^JUCE v' <<<"$listed")"
expected="$(grep -v '^#' "$names")"

if [[ "$actual" != "$expected" ]]; then
    echo "The program lists (<) other scenarios than the catalogue (>):"
    diff <(echo "$actual") <(echo "$expected")
    exit 1
fi

echo "$actual"
echo "$(wc -l <<<"$actual") scenarios, in the catalogue's order"
