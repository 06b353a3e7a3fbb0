#!/usr/bin/env bash
# Each program given answers --help on its standard output, its own name first, at once and
# without measuring anything.
set -uo pipefail

failed=0
for program in "$@"; do
    name="$(basename "$program")"
    if ! answer="$(timeout 20 "$program" --help)"; then
        echo "$name --help failed"
        failed=1
    elif [[ "$answer" != "$name"* ]]; then
        echo "$name --help does not begin with the program's name:"
        echo "$answer" | head -3
        failed=1
    fi
done
((failed)) || echo "all $# benchmarks answered --help"
exit "$failed"
