#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# recover_bench.sh - times rt11vol recover of the RL02 of 473 files with segment 2 zeroed
# (blocks 8 and 9) against rt11vol extract of the intact volume, side by side in one run, and
# says how much of the volume came back.
#
# Usage: bench/recover_bench.sh [build folder] [runs]
# Each run writes into an empty folder of the same file system; the images stay in the page
# cache, so both measure the reading, the scan and the writing of the files, not the disk.
set -euo pipefail

build=${1:-build}
runs=${2:-9}
rt11vol=$(cd "$build" && pwd)/rt11vol
[[ -x $rt11vol ]] || { echo "no rt11vol in $build: build it first" >&2; exit 1; }
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/recover-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree_volume "$rt11vol" "$work" >/dev/null
cp "$work/tree.dsk" "$work/damaged.dsk"
dd if=/dev/zero of="$work/damaged.dsk" bs=512 seek=8 count=2 conv=notrunc status=none

: >"$work/recover.times"
: >"$work/extract.times"
for ((run = 0; run <= runs; run++)); do
  rm -rf "$work/recovered" "$work/extracted"
  mkdir "$work/extracted"
  sync
  start=$(now)
  "$rt11vol" recover "$work/damaged.dsk" "$work/recovered" >"$work/recover.out" || true
  took=$(since "$start")
  ((run > 0)) && echo "$took" >>"$work/recover.times"
  start=$(now)
  "$rt11vol" extract -C "$work/extracted" "$work/tree.dsk"
  took=$(since "$start")
  ((run > 0)) && echo "$took" >>"$work/extract.times"
done

# What came back: the files by name byte for byte as extract wrote them, and the lost ones.
named=0
same=0
for file in "$work"/recovered/*; do
  name=$(basename "$file")
  [[ $name == LOST* ]] && continue
  named=$((named + 1))
  cmp -s "$file" "$work/extracted/$name" && same=$((same + 1))
done
lost=$(find "$work/recovered" -name 'LOST*' | wc -l)
extracted=$(find "$work/extracted" -type f | wc -l)
recover_ms=$(median "$work/recover.times")
extract_ms=$(median "$work/extract.times")
echo "RL02 of $extracted files, segment 2 zeroed; $runs runs each"
printf 'rt11vol recover of the damaged volume: %8.1f ms  (%d files by name, %d of them as extract wrote them; %d lost files)\n' \
  "$recover_ms" "$named" "$same" "$lost"
printf 'rt11vol extract of the intact volume:  %8.1f ms  (%d files)\n' "$extract_ms" "$extracted"
awk -v r="$recover_ms" -v e="$extract_ms" 'BEGIN { printf "ratio recover/extract: %.2f\n", r / e }'
tail -n 1 "$work/recover.out"
