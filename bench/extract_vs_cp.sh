#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# extract_vs_cp.sh - times vorp extracting a full volume against cp copying the same image.
#
# Usage: bench/extract_vs_cp.sh [build folder] [runs]
# The volume has 65535 blocks of random data and one permanent file that fills everything after
# the directory (blocks 8 to 65534). Each run writes into an empty folder of the same file
# system for both tools; the image stays in the page cache, so both measure the copy, not the disk.
set -euo pipefail

build=${1:-build}
runs=${2:-9}
vorp=$(cd "$build" && pwd)/vorp
[ -x "$vorp" ] || { echo "no vorp in $build: build it first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorp-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/full.dsk

# Little-endian words as printf escapes.
words() { for w in "$@"; do printf '\\x%02x\\x%02x' $((w & 255)) $((w >> 8)); done; }

head -c $((65535 * 512)) /dev/urandom >"$image"
# Header: segs 1, next 0, high 1, filler 0, begin 8. Then BIG.DSK (RADIX-50 3567, 0, 7171),
# 65527 blocks, dated 12-Mar-85, and the end-of-segment entry.
segment=$(words 1 0 1 0 8  0x0400 3567 0 7171 65527 0 0x0D8D  0x0800 0 0 0 0 0 0)
printf "$segment" | dd of="$image" bs=1 seek=3072 conv=notrunc status=none

mkdir "$work/vorp" "$work/cp" "$work/dd"

# Times one command, run in its own output folder, into the named list; the first round only
# fills the page cache.
timed() {
  local list=$1 start end
  shift
  rm -f "$work/$list/BIG.DSK"
  sync
  start=$(date +%s%N)
  (cd "$work/$list" && exec "$@" >/dev/null)
  end=$(date +%s%N)
  ((run > 0)) && awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }' >>"$work/$list.times"
  return 0
}

: >"$work/vorp.times"
: >"$work/cp.times"
: >"$work/dd.times"
for ((run = 0; run <= runs; run++)); do
  timed vorp "$vorp" "$image"
  timed cp cp "$image" "$work/cp/BIG.DSK"
  # The same copy by plain reads and writes of 256 KiB, without stdio, for reference.
  timed dd dd if="$image" of="$work/dd/BIG.DSK" bs=256K status=none
done

# The file vorp wrote must be the image's blocks 8 to 65534, byte for byte.
tail -c +$((8 * 512 + 1)) "$image" | cmp -s - "$work/vorp/BIG.DSK" ||
  { echo "vorp's BIG.DSK differs from the image" >&2; exit 1; }

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
vorp_ms=$(median "$work/vorp.times")
cp_ms=$(median "$work/cp.times")
dd_ms=$(median "$work/dd.times")
printf 'full volume, 65535 blocks (32 MiB), %d runs each\n' "$runs"
printf 'vorp median: %8.2f ms\n' "$vorp_ms"
printf 'cp   median: %8.2f ms\n' "$cp_ms"
printf 'dd   median: %8.2f ms (read and write, 256 KiB at a time)\n' "$dd_ms"
awk -v v="$vorp_ms" -v c="$cp_ms" 'BEGIN { printf "ratio vorp/cp: %.2f (target at most 1.25)\n", v / c }'
