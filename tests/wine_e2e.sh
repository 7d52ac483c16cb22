#!/usr/bin/env bash
# The report tests on the Windows build, run under wine. Standard output is
# in text mode there, so lines end in CR LF; the lines themselves must be
# those of the Linux build. The 00..FF image holds CR, LF and Ctrl-Z bytes,
# which only a binary-mode read passes through.
# With the native tool as a third argument, an image large enough for two
# threads, each reading the file at offsets of its own, must get the native
# report.
#   wine_e2e.sh ROMSIG_EXE DATA_DIR [NATIVE_ROMSIG]
set -euo pipefail
exe=$(realpath "$1")
data=$(realpath "$2")
native=${3:+$(realpath "$3")}
export WINEPREFIX
WINEPREFIX=$(mktemp -d)
export WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1 || true  # a new prefix, made before anything is timed or compared

cd "$data"
failures=0
check() {  # expected-output-file expected-status args...
  local expected=$1 status=$2
  shift 2
  local rc=0
  wine "$exe" "$@" >"$WINEPREFIX/raw.txt" 2>/dev/null || rc=$?
  tr -d '\r' <"$WINEPREFIX/raw.txt" >"$WINEPREFIX/got.txt"
  if ! cmp -s "$WINEPREFIX/got.txt" "$expected" || [ "$rc" -ne "$status" ]; then
    echo "wine: romsig.exe $* differs (status $rc)"
    diff "$WINEPREFIX/got.txt" "$expected" || true
    failures=$((failures + 1))
  fi
}
for image in empty one digits ramp erased; do
  check "$image.report" 0 "$image.bin"
done
printf '\nUsage: <ProgramName> <filename> \n\n' >"$WINEPREFIX/usage.txt"
printf '\nFile does not exist! \n\n' >"$WINEPREFIX/missing.txt"
check "$WINEPREFIX/usage.txt" 1
check "$WINEPREFIX/missing.txt" 1 no-such.bin
runs=7
if [ -n "$native" ]; then
  big=$WINEPREFIX/big.bin
  head -c $((9 << 20)) /dev/urandom >"$big"
  (cd "$WINEPREFIX" && "$native" big.bin) >"$WINEPREFIX/big.report"
  (cd "$WINEPREFIX" && check "$WINEPREFIX/big.report" 0 big.bin)
  runs=8
fi

# A reader that has gone before the tool writes: no message and status 1,
# as SIGPIPE ends a tool on Unix. `true` has long exited when wine starts.
compare=$(dirname "$exe")/romsig-compare.exe
closed_pipe() {  # exe args...
  { rc=0; wine "$@" 2>"$WINEPREFIX/err.txt" || rc=$?; echo "$rc" >"$WINEPREFIX/rc.txt"; } | true
  if [ "$(cat "$WINEPREFIX/rc.txt")" -ne 1 ] || [ -s "$WINEPREFIX/err.txt" ]; then
    echo "wine: $(basename "$1") into a closed pipe: status $(cat "$WINEPREFIX/rc.txt")"
    cat "$WINEPREFIX/err.txt"
    failures=$((failures + 1))
  fi
}
closed_pipe "$exe" digits.bin
closed_pipe "$compare" digits.bin ramp.bin
[ "$failures" -eq 0 ] || exit 1
echo "wine: $runs runs of romsig.exe match; romsig.exe and romsig-compare.exe end quietly on a closed pipe"
