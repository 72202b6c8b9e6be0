#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mount_bench.sh - rt11vol mount against rt11vol's own commands, measured side by side in one
# run, with the figures printed:
#   1. cp -r of 1,000 files of 1 to 4 blocks into a mounted RL02, and the unmount (until the
#      mount has committed and ended), against rt11vol add of the same files in one command
#      (aim: at most 3);
#   2. tar -cf - . of a mounted RL02 of 473 files, against rt11vol extract of it (aim: at most 2).
# Usage: bench/mount_bench.sh [build folder] [rounds]
# It needs /dev/fuse and fusermount3. The folder it works in is on the disk (TMPDIR, or the
# build folder), so that flushes cost what they cost there.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
rt11vol=$build/rt11vol
[[ -x $rt11vol ]] || { echo "build rt11vol in $build first" >&2; exit 1; }
command -v fusermount3 >/dev/null || { echo "fusermount3 is not installed (Debian: fuse3)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-$build}/rt11vol-bench-XXXXXX")
mkdir "$work/files" "$work/m"
cleanup() { fusermount3 -u -z "$work/m" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for ((i = 0; i < 1000; i++)); do
  head -c $(((i % 4) * 512 + 300)) /dev/urandom >"$work/files/F$i.DAT"
done
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
tree_volume "$rt11vol" "$work"

# Unmounts the folder and waits for the mount to end: it holds the image's lock until it has
# committed what was left.
unmount() { fusermount3 -u "$work/m" && flock -w 60 "$1" true; }

: >"$work/cp.times"; : >"$work/add.times"; : >"$work/tar.times"; : >"$work/extract.times"
for ((round = 0; round < rounds; round++)); do
  cp "$work/empty.dsk" "$work/mounted.dsk"
  cp "$work/empty.dsk" "$work/added.dsk"
  sync
  "$rt11vol" mount "$work/mounted.dsk" "$work/m"
  start=$(now)
  cp -r "$work/files/." "$work/m/"
  unmount "$work/mounted.dsk"
  since "$start" >>"$work/cp.times"
  start=$(now)
  (cd "$work/files" && "$rt11vol" add ../added.dsk *)
  since "$start" >>"$work/add.times"
  [[ $("$rt11vol" list "$work/mounted.dsk" | tail -n 1) == $("$rt11vol" list "$work/added.dsk" | tail -n 1) ]] ||
    { echo "the mount and add left different volumes" >&2; exit 1; }

  "$rt11vol" mount "$work/tree.dsk" "$work/m"
  start=$(now)
  (cd "$work/m" && tar -cf - . | wc -c >/dev/null)
  since "$start" >>"$work/tar.times"
  unmount "$work/tree.dsk"
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(now)
  "$rt11vol" extract -C "$work/out" "$work/tree.dsk"
  since "$start" >>"$work/extract.times"
done

cp=$(median "$work/cp.times"); add=$(median "$work/add.times")
tar=$(median "$work/tar.times"); extract=$(median "$work/extract.times")
echo "medians of $rounds rounds:"
echo "  cp -r of 1000 files into the mount, and the unmount: $cp ms; rt11vol add of them: $add ms; ratio $(awk -v a="$cp" -v b="$add" 'BEGIN { printf "%.2f", a / b }') (aim at most 3)"
echo "  tar -cf - . of the mounted 473 files: $tar ms; rt11vol extract of them: $extract ms; ratio $(awk -v a="$tar" -v b="$extract" 'BEGIN { printf "%.2f", a / b }') (aim at most 2)"
