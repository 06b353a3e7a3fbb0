#!/usr/bin/env bash
# Formats the tree's C and C++ files (tracked, or new and not ignored) with clang-format, each
# by the nearest .clang-format (the root one, or a folder's own where it keeps another house
# style).
#
#   scripts/format.sh                 format every file in place
#   scripts/format.sh --check         list the files that are not formatted; exit 1 if any
#   scripts/format.sh [--check] FILE  only the files named
#
# The output of clang-format changes between major versions; the tree is formatted with 14.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi

tool="${CLANG_FORMAT:-}"
if [[ -z "$tool" ]]; then
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" >/dev/null; then
            tool="$candidate"
            break
        fi
    done
fi
if [[ -z "$tool" ]]; then
    echo "format.sh: clang-format not found (scripts/setup.sh installs it)" >&2
    exit 2
fi
version="$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
if [[ "$version" != "14" ]]; then
    echo "format.sh: $tool is version ${version:-unknown}; the tree is formatted with clang-format 14" >&2
    exit 2
fi

patterns=('*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inl')
if (($# > 0)); then
    files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones not yet added; not those deleted in the working tree.
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]}" \
        | sort -u | while IFS= read -r file; do [[ -f "$file" ]] && echo "$file"; done)
else
    # A tree without git (an exported source archive): every source file outside build trees.
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' \
        -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inl' \) -print | sed 's|^\./||' | sort)
fi

if ((${#files[@]} == 0)); then
    exit 0
fi
for file in "${files[@]}"; do
    if [[ ! -f "$file" ]]; then
        echo "format.sh: no file $file" >&2
        exit 2
    fi
done

jobs="${KESTRANE_JOBS:-$(nproc)}"

# Lambda shapes that clang-format keeps once they exist (see repair-lambdas.py).
repair="$root/scripts/repair-lambdas.py"

if ((check == 0)); then
    python3 "$repair" "${files[@]}"
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$tool" -i
    exit 0
fi

# Every difference is reported as "file:line:col: error: code should be clang-formatted";
# anything else clang-format says (an unreadable .clang-format) is a failure.
report="$(printf '%s\0' "${files[@]}" \
    | xargs -0 -n 32 -P "$jobs" "$tool" --dry-run -Werror --ferror-limit=1 2>&1 >/dev/null || true)"
unformatted="$(grep -oE '[^ :;]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$report" \
    | cut -d: -f1 || true)"
status=0
shapes="$(python3 "$repair" --check "${files[@]}")" || status=$?
if ((status == 3)); then
    unformatted="$(printf '%s\n%s\n' "$unformatted" "$shapes" | sed '/^$/d' | sort -u)"
elif ((status != 0)); then
    echo "format.sh: repair-lambdas.py failed ($status)" >&2
    exit 2
fi
if grep -qE '^Error |error: (unknown key|invalid)' <<<"$report"; then
    echo "format.sh: clang-format failed:" >&2
    grep -E '^Error |error: ' <<<"$report" | grep -v 'code should be clang-formatted' >&2
    exit 2
fi
if [[ -n "$unformatted" ]]; then
    echo "Not formatted (run scripts/format.sh):"
    echo "$unformatted" | sed 's/^/    /'
    exit 1
fi
echo "format.sh: ${#files[@]} files formatted"
