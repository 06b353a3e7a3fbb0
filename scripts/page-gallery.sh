#!/usr/bin/env bash
# Writes the page gallery as pictures for people to look at: one contact sheet per language
# (english.png, japanese.png ...) of every page and overlay the main window shows, in Light on
# the left and Dark on the right, each at its real size. The same run checks them as the
# ui-page-gallery test does. The sheets go to build/page-gallery or to the folder given.
#
#   scripts/page-gallery.sh [folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRANE_BUILD_DIR:-$root/build}"
output="${1:-$build/page-gallery}"
mkdir -p "$output"
output="$(cd "$output" && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target ui-tests

status=0
KESTRANE_PAGE_GALLERY_DIR="$output" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    "$build/tests/ui/ui-tests" "[page-gallery]" --use-colour no || status=$?
echo "Contact sheets in $output"
exit "$status"
