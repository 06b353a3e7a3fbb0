#!/usr/bin/env bash
# expect.sh <zero|non-zero> <pattern> [<absent pattern>] -- <command...>
# Passes when the command's exit status is as expected, its output matches the pattern and,
# when given, does not match the absent pattern: a program that never ran, or ran what it
# should not have, does not count as the expected outcome.
set -u
expected="$1"; pattern="$2"; shift 2
absent=""
if [[ "$1" != "--" ]]; then absent="$1"; shift; fi
shift # --

output="$("$@" 2>&1)"
status=$?
echo "$output"
echo "exit status: $status"
if [[ "$expected" == "zero" && $status -ne 0 ]]; then echo "expected exit status 0"; exit 1; fi
if [[ "$expected" == "non-zero" && $status -eq 0 ]]; then echo "expected a non-zero exit status"; exit 1; fi
if ! grep -qE "$pattern" <<<"$output"; then echo "expected output matching: $pattern"; exit 1; fi
if [[ -n "$absent" ]] && grep -qE "$absent" <<<"$output"; then echo "expected no output matching: $absent"; exit 1; fi
exit 0
