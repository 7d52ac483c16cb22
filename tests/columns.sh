#!/usr/bin/env bash
# Every tool's --help and usage, as a terminal of 80 columns shows them:
# no line wider than 80 characters.
#   columns.sh TOOL...
set -euo pipefail
failures=0
for tool in "$@"; do
  name=$(basename "$tool")
  for args in --help --no-such-option; do
    text=$("$tool" $args 2>&1 || true)
    while IFS= read -r line; do
      if [ "${#line}" -gt 80 ]; then
        echo "$name $args: ${#line} columns: $line"
        failures=$((failures + 1))
      fi
    done <<<"$text"
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "columns: every --help and usage within 80 columns"
