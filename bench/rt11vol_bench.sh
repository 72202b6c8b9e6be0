#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rt11vol_bench.sh - rt11vol's speed against the tools it should match, with the figures printed:
#   1. extract of a full volume of 65535 blocks holding one file, against cp of the image;
#   2. extract of 2232 files from 31 directory segments, against tar -x of a tar of the same
#      files, which also sets their times;
#   3. the instructions per entry of list and list --json on those 2232 files (callgrind),
#      the start of the process included;
#   4. the instructions of kelm's listing of that volume's first segment, 72 entries, and of
#      vorp's listing and extraction of them, the start included.
# Usage: bench/rt11vol_bench.sh [build folder] [rounds]
# The runs of each pair alternate, each into an empty folder of the same file system, with the
# image in the page cache; the medians are compared.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-11}
rt11vol=$build/rt11vol
make_volumes=$build/bench/make_volumes
[[ -x $rt11vol && -x $make_volumes ]] || { echo "build rt11vol and make_volumes in $build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rt11vol-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_volumes" "$work"

# Runs a command in a fresh folder out/ and adds its milliseconds to a list; round 0 only warms.
timed() {
  local list=$1 start end
  shift
  rm -rf "$work/out" && mkdir "$work/out"
  sync
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  ((round > 0)) && awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }' >>"$work/$list.times"
  return 0
}
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

for ((round = 0; round <= rounds; round++)); do
  timed extract_full "$rt11vol" extract -C "$work/out" "$work/full.dsk"
  timed cp_full cp "$work/full.dsk" "$work/out/BIG.DSK"
done
timed check "$rt11vol" extract -C "$work/out" "$work/full.dsk"
tail -c +$((8 * 512 + 1)) "$work/full.dsk" | cmp -s - "$work/out/BIG.DSK" ||
  { echo "rt11vol's BIG.DSK differs from the image" >&2; exit 1; }

# The tar of the same 2232 files, with their times, made from what rt11vol extracts.
mkdir "$work/files" && "$rt11vol" extract -C "$work/files" "$work/many.dsk"
tar -C "$work/files" -cf "$work/many.tar" .
for ((round = 0; round <= rounds; round++)); do
  timed extract_many "$rt11vol" extract -C "$work/out" "$work/many.dsk"
  # Dates from 2038 on lie in the future, which tar would say of every file.
  timed tar_many tar --warning=no-timestamp -C "$work/out" -xf "$work/many.tar"
done
timed check "$rt11vol" extract -C "$work/out" "$work/many.dsk"
diff -r "$work/files" "$work/out" >/dev/null || { echo "rt11vol extracts other files than the tar holds" >&2; exit 1; }

entries=$("$rt11vol" list --json "$work/many.dsk" | grep -c '"segment": [0-9]*, "slot"')
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$rt11vol" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

printf 'rt11vol extract, one file of 65527 blocks (32 MiB), %d rounds each\n' "$rounds"
awk -v r="$(median "$work/extract_full.times")" -v c="$(median "$work/cp_full.times")" \
  'BEGIN { printf "  rt11vol %8.2f ms, cp %8.2f ms, ratio %.3f (target at most 1.05)\n", r, c, r / c }'
printf 'rt11vol extract, 2232 files from 31 segments, %d rounds each\n' "$rounds"
awk -v r="$(median "$work/extract_many.times")" -v t="$(median "$work/tar_many.times")" \
  'BEGIN { printf "  rt11vol %8.2f ms, tar -x %8.2f ms, ratio %.3f (target at most 1.00)\n", r, t, r / t }'
if command -v valgrind >/dev/null; then
  for mode in list "list --json"; do
    # shellcheck disable=SC2086 # the mode is two words
    count=$(instructions $mode "$work/many.dsk")
    awk -v n="$count" -v e="$entries" -v m="$mode" \
      'BEGIN { printf "rt11vol %-11s %d entries: %d instructions, %.0f per entry (target at most 2000)\n", m, e, n, n / e }'
  done
  tool_instructions() { # TOOL ARG...
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  printf 'kelm, the first segment of 72 entries: %d instructions (target at most 600000)\n' \
    "$(tool_instructions "$build/kelm" "$work/many.dsk")"
  rm -rf "$work/out" && mkdir "$work/out"
  printf 'vorp, the same listed and its 72 files extracted: %d instructions\n' \
    "$(cd "$work/out" && tool_instructions "$build/vorp" "$work/many.dsk")"
else
  echo "valgrind is not installed: no instruction counts"
fi
