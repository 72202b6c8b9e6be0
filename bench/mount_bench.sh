#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mount_bench.sh - rt11vol mount against the floor of FUSE and against fuse2fs, and against
# rt11vol's own commands, measured side by side in one run, alternating, with the figures
# printed:
#   1. cp -r of 1,000 files of 1 to 4 blocks into the mounted folder, and the unmount (until
#      the file system has ended: the mount, having committed), for:
#      - the floor: memory_fs (bench/memory_fs.c), a folder held in memory behind libfuse3's
#        low-level API with its defaults, which does nothing more than a file system must;
#      - the floor with a FLUSH at each close, as the mount has (its writers' closes give
#        ENOSPC), which the floor's defaults leave out;
#      - fuse2fs on an empty ext2 image;
#      - rt11vol mount on an empty RL02 (aims: at most 1.0 x the floor, 0.8 x fuse2fs);
#      - and rt11vol add of the same files in one command;
#   2. tar -cf - . of the 473 files of 1 to 40 blocks, piped to wc -c, from each of them (the
#      floor's read into its memory first, fuse2fs's ext2 image made by mke2fs -d) (aims: at
#      most 0.9 x the floor, 0.8 x fuse2fs); and rt11vol extract of the RL02.
# With a second build folder, its mount is measured in the same rounds too, and set against this
# one's (a change measured before and after). Each round runs the file systems in another
# order. The ratios are the medians of each round's own.
# Usage: bench/mount_bench.sh [build folder] [rounds] [other build folder]
# It needs /dev/fuse, fusermount3, cc and libfuse3's headers (pkg-config fuse3), fuse2fs and
# mke2fs (Debian: fuse2fs, e2fsprogs), and /usr/bin/time (Debian: time). The folder it works in is on the disk (TMPDIR, or the
# build folder), so that flushes cost what they cost there.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
rt11vol=$build/rt11vol
[[ -x $rt11vol ]] || { echo "build rt11vol in $build first" >&2; exit 1; }
other=${3:+$(cd "$3" && pwd)/rt11vol}
[[ -z $other || -x $other ]] || { echo "build rt11vol in $3 first" >&2; exit 1; }
for tool in fusermount3 fuse2fs mke2fs cc pkg-config mountpoint /usr/bin/time; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-$build}/rt11vol-bench-XXXXXX")
mkdir "$work/files" "$work/m"
cleanup() { fusermount3 -u -z "$work/m" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# shellcheck disable=SC2046
cc -O2 -o "$work/memory_fs" "$(dirname "$0")/memory_fs.c" $(pkg-config --cflags --libs fuse3)
for ((i = 0; i < 1000; i++)); do
  head -c $(((i % 4) * 512 + 300)) /dev/urandom >"$work/files/F$i.DAT"
done
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
tree_volume "$rt11vol" "$work"
mke2fs -q -F -t ext2 "$work/empty.ext2" 16M
mke2fs -q -F -t ext2 -d "$work/tree" "$work/tree.ext2" 32M

# Waits until the folder is a mount point.
mounted() {
  local wait
  for ((wait = 0; wait < 1000; wait++)); do
    mountpoint -q "$work/m" && return 0
    sleep 0.01
  done
  echo "the folder never showed the mount" >&2
  exit 1
}
# Starts a file system on the folder, in the foreground of a job that /usr/bin/time watches:
# floor [FOLDER], flush, ext2 IMAGE, rt11vol IMAGE or other IMAGE.
start() {
  local watch=(/usr/bin/time -f '%U %S' -o "$work/cpu")
  case $1 in
    floor) "${watch[@]}" "$work/memory_fs" "$work/m" ${2:+"$2"} 2>>"$work/floor.log" & ;;
    flush) "${watch[@]}" "$work/memory_fs" --flush "$work/m" 2>>"$work/floor.log" & ;;
    ext2) "${watch[@]}" fuse2fs -f "$2" "$work/m" -o fakeroot 2>>"$work/fuse2fs.log" & ;;
    rt11vol) "${watch[@]}" "$rt11vol" mount -f "$2" "$work/m" & ;;
    other) "${watch[@]}" "$other" mount -f "$2" "$work/m" & ;;
  esac
  job=$!
  mounted
}
# Unmounts the folder and waits for the file system to end (the mount, having committed); its
# processor time, from its start, goes to TEST.KIND.cpu.
stop() {
  fusermount3 -u "$work/m"
  wait "$job"
  awk '{ printf "%.0f\n", ($1 + $2) * 1000 }' "$work/cpu" >>"$work/$1.$2.cpu"
}

for kind in floor flush ext2 rt11vol other; do
  for test in cp tar; do : >"$work/$test.$kind"; : >"$work/$test.$kind.cpu"; done
done
: >"$work/add.times"; : >"$work/extract.times"
kinds=(floor flush ext2 rt11vol ${other:+other})
tarKinds=(floor ext2 rt11vol ${other:+other})
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[(round + k) % ${#kinds[@]}]}
    case $kind in
      floor | flush) image= ;;
      ext2) image=$work/copied.ext2; cp "$work/empty.ext2" "$image" ;;
      rt11vol) image=$work/copied.dsk; cp "$work/empty.dsk" "$image" ;;
      other) image=$work/other.dsk; cp "$work/empty.dsk" "$image" ;;
    esac
    sync
    start "$kind" "$image"
    begin=$(now)
    cp -r "$work/files/." "$work/m/"
    stop cp "$kind"
    since "$begin" >>"$work/cp.$kind"
  done
  [[ $("$rt11vol" list "$work/copied.dsk" | tail -n 1) == "1000 files, 2500 blocks used, "* ]] ||
    { echo "the mount did not leave the 1000 files" >&2; exit 1; }

  for ((k = 0; k < ${#tarKinds[@]}; k++)); do
    kind=${tarKinds[(round + k) % ${#tarKinds[@]}]}
    case $kind in
      floor) start floor "$work/tree" ;;
      ext2) start ext2 "$work/tree.ext2" ;;
      rt11vol | other) start "$kind" "$work/tree.dsk" ;;
    esac
    begin=$(now)
    (cd "$work/m" && tar -cf - . | wc -c >/dev/null)
    since "$begin" >>"$work/tar.$kind"
    stop tar "$kind"
  done

  cp "$work/empty.dsk" "$work/added.dsk"
  sync
  begin=$(now)
  (cd "$work/files" && "$rt11vol" add ../added.dsk *)
  since "$begin" >>"$work/add.times"
  rm -rf "$work/out" && mkdir "$work/out"
  begin=$(now)
  "$rt11vol" extract -C "$work/out" "$work/tree.dsk"
  since "$begin" >>"$work/extract.times"
done

# The median of each round's ratio of two files of times.
ratio() { paste "$1" "$2" | awk '{ printf "%.4f\n", $1 / $2 }' >"$work/ratio" && median "$work/ratio"; }
echo "medians of $rounds rounds:"
for test in cp tar; do
  if [[ $test == cp ]]; then
    echo "  cp -r of 1000 files into the folder, and the unmount:"
    aims=(1.0 0.8)
  else
    echo "  tar -cf - . of the 473 files:"
    aims=(0.9 0.8)
  fi
  printf '    floor %s ms, fuse2fs %s ms, the mount %s ms\n' "$(median "$work/$test.floor")" \
    "$(median "$work/$test.ext2")" "$(median "$work/$test.rt11vol")"
  printf '    their processor time, start to end: %s, %s and %s ms\n' "$(median "$work/$test.floor.cpu")" \
    "$(median "$work/$test.ext2.cpu")" "$(median "$work/$test.rt11vol.cpu")"
  printf '    the mount / the floor %.2f (aim at most %s); the mount / fuse2fs %.2f (aim at most %s)\n' \
    "$(ratio "$work/$test.rt11vol" "$work/$test.floor")" "${aims[0]}" \
    "$(ratio "$work/$test.rt11vol" "$work/$test.ext2")" "${aims[1]}"
  printf '    fuse2fs / the floor %.2f\n' "$(ratio "$work/$test.ext2" "$work/$test.floor")"
  if [[ $test == cp ]]; then
    printf '    the floor with a FLUSH at each close %s ms: / the floor %.2f; the mount / it %.2f\n' \
      "$(median "$work/cp.flush")" "$(ratio "$work/cp.flush" "$work/cp.floor")" \
      "$(ratio "$work/cp.rt11vol" "$work/cp.flush")"
  fi
  if [[ -n $other ]]; then
    printf '    the other build'"'"'s mount %s ms (processor %s ms): this mount / it %.2f; it / the floor %.2f\n' \
      "$(median "$work/$test.other")" "$(median "$work/$test.other.cpu")" \
      "$(ratio "$work/$test.rt11vol" "$work/$test.other")" "$(ratio "$work/$test.other" "$work/$test.floor")"
  fi
done
printf '  rt11vol add of the 1000 files %s ms: the mount / add %.2f\n' "$(median "$work/add.times")" \
  "$(ratio "$work/cp.rt11vol" "$work/add.times")"
printf '  rt11vol extract of the 473 files %s ms: the mount / extract %.2f\n' "$(median "$work/extract.times")" \
  "$(ratio "$work/tar.rt11vol" "$work/extract.times")"
