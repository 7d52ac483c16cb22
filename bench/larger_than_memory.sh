#!/usr/bin/env bash
# romsig and sha1sum on a file larger than this machine's memory, one after
# the other: wall time, the bytes each read from the disk, and how much of a
# 512 MiB file read into the page cache just before each run is still there
# after it (what the run evicted of other files).
#
#   bench/larger_than_memory.sh [ROMSIG] [GIB] [DIR]   (defaults: build/romsig, memory + 2 GiB, /tmp)
set -euo pipefail
romsig=$(realpath "${1:-build/romsig}")
memory_gib=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1048576 ))
gib=${2:-$((memory_gib + 2))}
dir=$(mktemp -d "${3:-/tmp}/romsig-large-XXXXXX")
trap 'rm -rf "$dir"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, ${memory_gib} GiB of memory, a file of ${gib} GiB"
head -c $((gib << 30)) /dev/urandom >"$dir/big.bin"
head -c $((512 << 20)) /dev/urandom >"$dir/other.bin"

cached_mib() { fincore -b -n -o RES "$1" | awk '{print int($1 / 1048576)}'; }
measure() {  # what, command...
  local what=$1
  shift
  cat "$dir/other.bin" >/dev/null
  local before start end
  before=$(cached_mib "$dir/other.bin")
  start=$(date +%s.%N)
  /usr/bin/time -f '%I' -o "$dir/time.txt" "$@" >/dev/null
  end=$(date +%s.%N)
  printf '  %-10s %8.1f s  %7.1f GiB read from disk  %4d of %d MiB of another file still cached\n' "$what" \
    "$(echo "$end - $start" | bc)" "$(echo "$(cat "$dir/time.txt") * 512 / 1073741824" | bc -l)" \
    "$(cached_mib "$dir/other.bin")" "$before"
}
measure romsig "$romsig" "$dir/big.bin"
measure sha1sum sha1sum "$dir/big.bin"
