#!/usr/bin/env bash
# valgrind memcheck over the tool on fixture images and on every error path:
# no invalid access, no uninitialised value used, and nothing leaked.
#   memcheck.sh ROMSIG DATA_DIR
set -u
romsig=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
data=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkfifo "$scratch/fifo"

failures=0
runs=0
check() {  # what, then a shell command in which {vg} stands for the tool under valgrind
  local what=$1 command=$2
  local vg="valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --suppressions='$here/memcheck.supp' --log-fd=9 '$romsig'"
  # The log goes to a descriptor opened here: a log file valgrind opened
  # itself would take the place of a closed standard output.
  (cd "$data" && eval "${command//\{vg\}/$vg}") >/dev/null 2>"$scratch/stderr" 9>"$scratch/log"
  local status=$?
  runs=$((runs + 1))
  # 99: valgrind found an error; 126 and 127: nothing ran at all.
  if [ "$status" -eq 99 ] || [ "$status" -ge 126 ] || [ -s "$scratch/log" ]; then
    echo "memcheck: $what (status $status)"
    cat "$scratch/log"
    failures=$((failures + 1))
  fi
}

for image in empty one digits ramp erased; do
  check "$image.bin" "{vg} $image.bin"
done
check "no argument" "{vg}"
check "two arguments" "{vg} digits.bin digits.bin"
check "missing file" "{vg} no-such.bin"
check "directory" "{vg} ."
check "pipe, one pass" "printf 123456789 | {vg} /dev/stdin"
check "fifo" "(printf 123456789 >'$scratch/fifo' &); {vg} '$scratch/fifo'"
check "full disk" "{vg} digits.bin >/dev/full"
check "closed output" "{vg} digits.bin >&-"

if [ "$failures" -ne 0 ]; then
  echo "memcheck: $failures failed"
  exit 1
fi
echo "memcheck: $runs runs clean"
