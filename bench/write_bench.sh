#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# write_bench.sh - rt11vol's writing commands against the tools they should match, with the
# figures printed (each change is flushed to the disk, with its journal; tar flushes nothing):
#   1. add of 1,000 files of 1 to 4 blocks to an empty RL02 in one command, against tar -cf of
#      the same files (aim: at most 1.25);
#   2. squeeze of a fragmented full RL02 (every other file deleted), against cp of the image
#      (aim: at most 3, the journal of every block it overwrites included);
#   3. delete '*' of those 1,000 files, on its own.
# Usage: bench/write_bench.sh [build folder] [rounds]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
rt11vol=$build/rt11vol
[[ -x $rt11vol ]] || { echo "build rt11vol in $build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rt11vol-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
for ((i = 0; i < 1000; i++)); do
  head -c $(((i % 4) * 512 + 300)) /dev/urandom >"$work/files/f$i.dat"
done
"$rt11vol" init --device rl02 "$work/empty.dsk"

milliseconds() { # COMMAND...: runs it, prints how long it took
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/add.times"; : >"$work/tar.times"; : >"$work/squeeze.times"; : >"$work/cp.times"; : >"$work/delete.times"
for ((round = 0; round < rounds; round++)); do
  cp "$work/empty.dsk" "$work/volume.dsk"
  (cd "$work/files" && milliseconds "$rt11vol" add ../volume.dsk f*.dat) >>"$work/add.times"
  rm -f "$work/files.tar"
  (cd "$work/files" && milliseconds tar -cf ../files.tar f*.dat) >>"$work/tar.times"

  # Fragmented: every other file deleted, the volume filled up after them.
  cp "$work/volume.dsk" "$work/full.dsk"
  "$rt11vol" delete "$work/full.dsk" 'F*0.DAT' 'F*2.DAT' 'F*4.DAT' 'F*6.DAT' 'F*8.DAT'
  head -c $((8000 * 512)) /dev/urandom >"$work/filler.dat"
  "$rt11vol" add --name FILL1.DAT "$work/full.dsk" "$work/filler.dat" 2>/dev/null || true
  milliseconds "$rt11vol" squeeze "$work/full.dsk" >>"$work/squeeze.times"
  rm -f "$work/copy.dsk"
  milliseconds cp "$work/full.dsk" "$work/copy.dsk" >>"$work/cp.times"
  milliseconds "$rt11vol" delete "$work/volume.dsk" '*' >>"$work/delete.times"
done
"$rt11vol" check "$work/full.dsk" >/dev/null || { echo "the squeezed volume does not check out" >&2; exit 1; }

printf 'rt11vol writing, %d rounds each, every change flushed to the disk\n' "$rounds"
awk -v r="$(median "$work/add.times")" -v t="$(median "$work/tar.times")" \
  'BEGIN { printf "  add of 1000 files  %8.2f ms, tar -cf %8.2f ms, ratio %.2f (aim at most 1.25)\n", r, t, r / t }'
awk -v r="$(median "$work/squeeze.times")" -v c="$(median "$work/cp.times")" \
  'BEGIN { printf "  squeeze of an RL02 %8.2f ms, cp      %8.2f ms, ratio %.2f (aim at most 3)\n", r, c, r / c }'
awk -v r="$(median "$work/delete.times")" 'BEGIN { printf "  delete of 1000 files %6.2f ms\n", r }'
