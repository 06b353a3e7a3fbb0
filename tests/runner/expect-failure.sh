#!/usr/bin/env bash
# expect-failure.sh <pattern> <command...>
# Passes when the command exits non-zero and its output matches the pattern, so that a
# program that never ran does not count as the expected failure.
set -u
pattern="$1"; shift
output="$("$@" 2>&1)"
status=$?
echo "$output"
echo "exit status: $status"
if [[ $status -eq 0 ]]; then echo "expected a non-zero exit status"; exit 1; fi
if ! grep -qE "$pattern" <<<"$output"; then echo "expected output matching: $pattern"; exit 1; fi
exit 0
