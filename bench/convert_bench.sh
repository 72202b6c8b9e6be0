#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# convert_bench.sh - rt11vol convert of an RL02 image (20,480 blocks, 10 MiB) against the tools
# that do the same, each new file flushed to the disk (convert flushes its new image before it
# gives it its name), side by side in alternating rounds, with the figures printed:
#   rt11vol convert IMG NEW          against  cp IMG NEW && sync NEW          (aim: at most 1.2)
#   rt11vol convert IMG NEW.zst      against  zstd -3 -c IMG > NEW && sync NEW (aim: at most 1.1)
# and the peak memory of the second, against the image's size. It checks that the copy is the
# image, and that the zstd file unpacks to it.
# Usage: bench/convert_bench.sh [build folder] [rounds]
# The folder it works in is on the disk (TMPDIR, or the build folder), so that flushes cost
# what they cost there; the image is in the page cache.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-11}
rt11vol=$build/rt11vol
make_volumes=$build/bench/make_volumes
[[ -x $rt11vol && -x $make_volumes ]] || { echo "build rt11vol and make_volumes in $build first" >&2; exit 1; }
command -v zstd >/dev/null || { echo "zstd is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-$build}/rt11vol-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_volumes" "$work" >/dev/null
image=$work/rl02.dsk

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
milliseconds() { # COMMAND...: runs it, prints how long it took
  local start
  start=$(now)
  "$@" >/dev/null
  since "$start"
}
cpSync() { cp "$image" "$work/copy.dsk" && sync "$work/copy.dsk"; }
zstdSync() { zstd -q -3 -c "$image" >"$work/packed.zst" && sync "$work/packed.zst"; }

for name in convert cp zst zstd zst.kb; do : >"$work/$name.times"; done
for ((round = 0; round <= rounds; round++)); do
  rm -f "$work/new.dsk" "$work/copy.dsk" "$work/new.zst" "$work/packed.zst"
  sync
  a=$(milliseconds "$rt11vol" convert "$image" "$work/new.dsk")
  b=$(milliseconds cpSync)
  start=$(now)
  /usr/bin/time -f %M -o "$work/kb" "$rt11vol" convert "$image" "$work/new.zst"
  c=$(since "$start")
  d=$(milliseconds zstdSync)
  # The first round warms the caches and is not counted.
  if ((round > 0)); then
    echo "$a" >>"$work/convert.times"
    echo "$b" >>"$work/cp.times"
    echo "$c" >>"$work/zst.times"
    echo "$d" >>"$work/zstd.times"
    cat "$work/kb" >>"$work/zst.kb.times"
  fi
done
cmp -s "$image" "$work/new.dsk" || { echo "the copy is not the image" >&2; exit 1; }
zstd -q -dc "$work/new.zst" | cmp -s "$image" - || { echo "the zstd file does not unpack to the image" >&2; exit 1; }

printf 'rt11vol convert of an RL02 image (%s bytes), %d rounds each, every new file flushed\n' "$(stat -c %s "$image")" "$rounds"
awk -v r="$(median "$work/convert.times")" -v c="$(median "$work/cp.times")" \
  'BEGIN { printf "  convert, same order  %8.2f ms, cp + sync           %8.2f ms, ratio %.2f (aim at most 1.2)\n", r, c, r / c }'
awk -v r="$(median "$work/zst.times")" -v z="$(median "$work/zstd.times")" \
  'BEGIN { printf "  convert to zst       %8.2f ms, zstd -3 -c + sync   %8.2f ms, ratio %.2f (aim at most 1.1)\n", r, z, r / z }'
awk -v kb="$(median "$work/zst.kb.times")" -v bytes="$(stat -c %s "$image")" \
  'BEGIN { printf "  convert to zst, peak memory %.1f MiB, the image %.1f MiB\n", kb / 1024, bytes / 1048576 }'
