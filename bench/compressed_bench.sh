#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# compressed_bench.sh - rt11vol reading a compressed RL02 image (20,480 blocks, 10 MiB, 240
# files) against unpacking it first, with the figures printed. For gzip, zstd and xz each:
#   rt11vol list IMG.gz          against  gzip -dc IMG.gz > IMG && rt11vol list IMG
#   rt11vol extract IMG.gz       against  gzip -dc IMG.gz > IMG && rt11vol extract IMG
#   rt11vol list IMG.gz          against  rt11vol list IMG (aim: at most 1.5 for zstd and xz),
#                                in time and in instructions (callgrind, the start included)
# Usage: bench/compressed_bench.sh [build folder] [rounds]
# The runs of each pair alternate, with everything in the page cache; the medians are compared.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-11}
rt11vol=$build/rt11vol
make_volumes=$build/bench/make_volumes
[[ -x $rt11vol && -x $make_volumes ]] || { echo "build rt11vol and make_volumes in $build first" >&2; exit 1; }
for tool in gzip zstd xz valgrind; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rt11vol-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_volumes" "$work"
gzip -9 -c "$work/rl02.dsk" >"$work/rl02.dsk.gz"
zstd -q -19 -c "$work/rl02.dsk" >"$work/rl02.dsk.zst"
xz -c "$work/rl02.dsk" >"$work/rl02.dsk.xz"
suffixOf() { case $1 in gzip) echo gz ;; zstd) echo zst ;; xz) echo xz ;; esac; }
instructions() { # COMMAND...: the instructions it takes, under callgrind
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

timed() {
  local list=$1 start end
  shift
  rm -rf "$work/out" "$work/plain.dsk" && mkdir "$work/out"
  sync
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  ((round > 0)) && awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }' >>"$work/$list.times"
  return 0
}
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
unpacked() { # TOOL IMAGE COMMAND...: unpack into a file, then rt11vol on it
  local tool=$1 image=$2
  shift 2
  "$tool" -dc "$image" >"$work/plain.dsk" && "$rt11vol" "$@" "$work/plain.dsk"
}

for ((round = 0; round <= rounds; round++)); do
  timed list_plain "$rt11vol" list "$work/rl02.dsk"
  for tool in gzip zstd xz; do
    suffix=$(suffixOf "$tool")
    timed "list_$tool" "$rt11vol" list "$work/rl02.dsk.$suffix"
    timed "unpack_list_$tool" unpacked "$tool" "$work/rl02.dsk.$suffix" list
    timed "extract_$tool" "$rt11vol" extract -C "$work/out" "$work/rl02.dsk.$suffix"
    timed "unpack_extract_$tool" unpacked "$tool" "$work/rl02.dsk.$suffix" extract -C "$work/out"
  done
done

# What came out of the compressed image is what comes out of the plain one.
mkdir "$work/plain" "$work/packed"
"$rt11vol" extract -C "$work/plain" "$work/rl02.dsk"
"$rt11vol" extract -C "$work/packed" "$work/rl02.dsk.zst"
diff -r "$work/plain" "$work/packed" >/dev/null || { echo "the zstd image extracts other files" >&2; exit 1; }

printf 'RL02 image, 20480 blocks, %s files; gzip -9 %s bytes, zstd -19 %s bytes, xz -6 %s bytes; %d rounds each\n' \
  "$(ls "$work/plain" | wc -l)" "$(stat -c %s "$work/rl02.dsk.gz")" "$(stat -c %s "$work/rl02.dsk.zst")" \
  "$(stat -c %s "$work/rl02.dsk.xz")" "$rounds"
plainInstructions=$(instructions "$rt11vol" list "$work/rl02.dsk")
for tool in gzip zstd xz; do
  for command in list extract; do
    awk -v r="$(median "$work/${command}_$tool.times")" -v u="$(median "$work/unpack_${command}_$tool.times")" \
      -v t="$tool" -v c="$command" \
      'BEGIN { printf "  %-4s %-7s rt11vol %7.2f ms, %s -dc + rt11vol %7.2f ms, ratio %.3f (target at most 1.10)\n", t, c, r, t, u, r / u }'
  done
  # list reads the directory alone, so a container that records its size is unpacked only so far.
  awk -v r="$(median "$work/list_$tool.times")" -v p="$(median "$work/list_plain.times")" -v t="$tool" \
    'BEGIN { printf "  %-4s list    rt11vol %7.2f ms, list of the plain image %7.2f ms, ratio %.2f (aim at most 1.5)\n", t, r, p, r / p }'
  awk -v r="$(instructions "$rt11vol" list "$work/rl02.dsk.$(suffixOf "$tool")")" -v p="$plainInstructions" -v t="$tool" \
    'BEGIN { printf "  %-4s list    %10d instructions, list of the plain image %d, ratio %.2f (aim at most 1.5)\n", t, r, p, r / p }'
done
