# What the end-to-end scripts share, sourced after they set `tool_name`:
#   check WHAT STATUS WANT_FILE WANT_STDERR COMMAND...
# runs COMMAND and counts a failure, with the diff, where its status, its
# whole standard output (against WANT_FILE) or its standard error differ;
# `want` writes its standard input to want.txt; `fail` counts one.
failures=0
check() {
  local what=$1 status=$2 want=$3 want_err=$4 rc=0
  shift 4
  "$@" >out.txt 2>err.txt || rc=$?
  if [ "$rc" -ne "$status" ] || ! diff -u "$want" out.txt || [ "$(cat err.txt)" != "$want_err" ]; then
    echo "$tool_name: $what: status $rc, stderr: $(cat err.txt)"
    failures=$((failures + 1))
  fi
}
want() { cat >want.txt; }
fail() { echo "$tool_name: $1"; failures=$((failures + 1)); }
: >empty.txt
