#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# write_bench.sh - rt11vol's writing commands against the tools they should match, measured
# side by side in one run, with the figures printed (each change is flushed to the disk with
# its journal):
#   1. add of 1,000 files of 1 to 4 blocks to an empty RL02 in one command, against tar -cf of
#      the same files followed by sync of the archive (aim: at most 1.0), and the same again
#      while another process writes and flushes a large file on the same disk, again and again
#      (aim: at most 1.3);
#   2. squeeze of a full RL02 of which most moves (the first tenth of its files and every
#      fourth deleted), against cp of the image and sync (aim: at most 1.6), and its peak
#      memory against the bytes it moves (aim: at most 2 x moved + 8 MiB);
#   3. instructions (callgrind) of add per file, at 1,179 files against 100 (aim: at most 1.2);
#   4. instructions of delete by 2,232 names against delete '*' (aim: at most 2), and of
#      extract by the same names against extract of everything (aim: at most 1.2).
# Usage: bench/write_bench.sh [build folder] [rounds]
# The folder it works in is on the disk (TMPDIR, or the build folder), so that flushes cost
# what they cost there.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
rt11vol=$build/rt11vol
make_volumes=$build/bench/make_volumes
[[ -x $rt11vol && -x $make_volumes ]] || { echo "build rt11vol and make_volumes in $build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
command -v setsid >/dev/null || { echo "setsid is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-$build}/rt11vol-bench-XXXXXX")
writer=""
stopWriter() {
  if [[ -n $writer ]]; then
    kill -TERM -- "-$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
  fi
  writer=""
}
trap 'stopWriter; rm -rf "$work"' EXIT
mkdir "$work/files" "$work/sizes"
for ((i = 0; i < 1179; i++)); do
  head -c $(((i % 4) * 512 + 300)) /dev/urandom >"$work/files/f$i.dat"
done
for ((i = 0; i < 600; i++)); do
  head -c $(((i % 60 + 1) * 512)) /dev/urandom >"$work/sizes/s$i.dat"
done
"$rt11vol" init --device rl02 "$work/empty.dsk"
"$make_volumes" "$work" >/dev/null
# A full RL02 of 600 files of 1 to 60 blocks; then the first tenth and every fourth deleted.
cp "$work/empty.dsk" "$work/full.dsk"
(cd "$work/sizes" && "$rt11vol" add ../full.dsk $(ls | sort -V))
deleted=()
for ((i = 0; i < 60; i++)); do deleted+=("S$i.DAT"); done
for ((i = 60; i < 600; i += 4)); do deleted+=("S$i.DAT"); done
"$rt11vol" delete "$work/full.dsk" "${deleted[@]}"
moved=$("$rt11vol" list --json "$work/full.dsk" | sed -n 's/.*"usedBlocks": \([0-9]*\).*/\1/p')
(cd "$work/files" && ls | sort -V | head -n 1000) >"$work/thousand"
(cd "$work/files" && ls | sort -V | head -n 100) >"$work/hundred"
(cd "$work/files" && ls | sort -V) >"$work/all"

milliseconds() { # COMMAND...: runs it, prints how long it took
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
}
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
tarSync() { tar -cf ../files.tar $(cat ../thousand) && sync ../files.tar; }
cpSync() { cp "$work/full.dsk" "$work/copy.dsk" && sync "$work/copy.dsk"; }
instructions() { # COMMAND...: the instructions it takes, under callgrind
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

: >"$work/add.times"; : >"$work/tar.times"; : >"$work/squeeze.times"; : >"$work/cp.times"; : >"$work/squeeze.kb"
for ((round = 0; round < rounds; round++)); do
  cp "$work/empty.dsk" "$work/volume.dsk"
  sync
  (cd "$work/files" && milliseconds "$rt11vol" add ../volume.dsk $(cat ../thousand)) >>"$work/add.times"
  rm -f "$work/files.tar"
  sync
  (cd "$work/files" && milliseconds tarSync) >>"$work/tar.times"

  cp "$work/full.dsk" "$work/squeezed.dsk"
  sync
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/kb" "$rt11vol" squeeze "$work/squeezed.dsk"
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }' >>"$work/squeeze.times"
  cat "$work/kb" >>"$work/squeeze.kb"
  rm -f "$work/copy.dsk"
  sync
  milliseconds cpSync >>"$work/cp.times"
done
"$rt11vol" check "$work/squeezed.dsk" >/dev/null || { echo "the squeezed volume does not check out" >&2; exit 1; }

# The same add and tar again, while a process of its own session writes 256 MiB beside them and
# flushes them, again and again.
setsid bash -c 'while :; do dd if=/dev/zero of="$0" bs=1M count=256 conv=fdatasync status=none; done' \
  "$work/load.big" >/dev/null 2>&1 &
writer=$!
sleep 2
: >"$work/addLoaded.times"; : >"$work/tarLoaded.times"
for ((round = 0; round < rounds; round++)); do
  # The fresh image on the disk before the add, without a sync of the writer's file.
  cp "$work/empty.dsk" "$work/volume.dsk"
  sync "$work/volume.dsk"
  (cd "$work/files" && milliseconds "$rt11vol" add ../volume.dsk $(cat ../thousand)) >>"$work/addLoaded.times"
  rm -f "$work/files.tar"
  (cd "$work/files" && milliseconds tarSync) >>"$work/tarLoaded.times"
done
stopWriter
rm -f "$work/load.big"

# Instructions: add of 100 and of 1,179 files to an empty RL02 (what a run of one file takes,
# the start of the process, left out of each), delete and extract by name.
cp "$work/empty.dsk" "$work/one.dsk"
one=$(cd "$work/files" && instructions "$rt11vol" add ../one.dsk f0.dat)
cp "$work/empty.dsk" "$work/a.dsk"
hundred=$(cd "$work/files" && instructions "$rt11vol" add ../a.dsk $(cat ../hundred))
cp "$work/empty.dsk" "$work/b.dsk"
every=$(cd "$work/files" && instructions "$rt11vol" add ../b.dsk $(cat ../all))
"$rt11vol" list "$work/many.dsk" | awk 'NR > 5 && NF >= 4 && $1 ~ /^[A-Z0-9$]+(\.[A-Z0-9$]*)?$/ && $2 ~ /^[0-9]+$/ { print $1 }' >"$work/names"
cp "$work/many.dsk" "$work/c.dsk"
star=$(instructions "$rt11vol" delete "$work/c.dsk" '*')
cp "$work/many.dsk" "$work/d.dsk"
byName=$(instructions "$rt11vol" delete "$work/d.dsk" $(cat "$work/names"))
mkdir "$work/x1" "$work/x2"
extractAll=$(instructions "$rt11vol" extract -C "$work/x1" "$work/many.dsk")
extractNamed=$(instructions "$rt11vol" extract -C "$work/x2" "$work/many.dsk" $(cat "$work/names"))

printf 'rt11vol writing, %d rounds each, every change flushed to the disk\n' "$rounds"
awk -v r="$(median "$work/add.times")" -v t="$(median "$work/tar.times")" \
  'BEGIN { printf "  add of 1000 files    %8.2f ms, tar -cf + sync %8.2f ms, ratio %.2f (aim at most 1.0)\n", r, t, r / t }'
awk -v r="$(median "$work/addLoaded.times")" -v t="$(median "$work/tarLoaded.times")" \
  'BEGIN { printf "  the same, disk busy  %8.2f ms, tar -cf + sync %8.2f ms, ratio %.2f (aim at most 1.3)\n", r, t, r / t }'
awk -v r="$(median "$work/squeeze.times")" -v c="$(median "$work/cp.times")" \
  'BEGIN { printf "  squeeze of an RL02   %8.2f ms, cp + sync      %8.2f ms, ratio %.2f (aim at most 1.6)\n", r, c, r / c }'
awk -v kb="$(median "$work/squeeze.kb")" -v moved="${moved:-0}" \
  'BEGIN { m = moved * 512 / 1048576; printf "  squeeze peak memory  %8.1f MiB for %.1f MiB moved (aim at most 2 x moved + 8 MiB: %.1f MiB)\n", kb / 1024, m, 2 * m + 8 }'
awk -v o="$one" -v h="$hundred" -v e="$every" \
  'BEGIN { a = (h - o) / 99; b = (e - o) / 1178; printf "  add, per file        %8.0f instructions at 100 files, %.0f at 1179: ratio %.2f (aim at most 1.2)\n", a, b, b / a }'
awk -v s="$star" -v n="$byName" -v c="$(wc -l <"$work/names")" \
  'BEGIN { printf "  delete by %d names  %10d instructions, delete * %d: ratio %.2f (aim at most 2)\n", c, n, s, n / s }'
awk -v a="$extractAll" -v n="$extractNamed" \
  'BEGIN { printf "  extract by name      %10d instructions, extract all %d: ratio %.2f (aim at most 1.2)\n", n, a, n / a }'
