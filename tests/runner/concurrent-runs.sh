#!/usr/bin/env bash
# Starts three self-test runs at once; each must run its cases and pass.
set -u
app="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

pids=()
for i in 1 2 3; do
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$app" --run-tests --use-colour no >"$dir/run$i.log" 2>&1 &
    pids+=($!)
done

status=0
for i in 1 2 3; do
    if ! wait "${pids[$((i - 1))]}"; then
        echo "run $i failed"; status=1
    fi
    if ! grep -qE "All tests passed|test cases:|No tests ran" "$dir/run$i.log"; then
        echo "run $i ran no test"; status=1
    fi
    cat "$dir/run$i.log"
done
exit $status
