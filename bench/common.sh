# SPDX-License-Identifier: MIT
# common.sh - sourced by the benchmarks: the clock, the median of a file of times, and the
# RL02 of 473 files.

# Nanoseconds now; the milliseconds since a time that now gave.
now() { date +%s%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'; }
# The median of the numbers in a file, one a line.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# tree_volume RT11VOL DIR makes DIR/tree/ of 473 files of 1 to 40 blocks (about 9,700 blocks),
# DIR/empty.dsk (an empty RL02) and DIR/tree.dsk (that RL02 with the 473 files added).
tree_volume() {
  local rt11vol=$1 work=$2 i
  mkdir -p "$work/tree"
  for ((i = 0; i < 473; i++)); do
    head -c $(((i % 40) * 512 + 200)) /dev/urandom >"$work/tree/T$i.DAT"
  done
  "$rt11vol" init --device rl02 "$work/empty.dsk"
  cp "$work/empty.dsk" "$work/tree.dsk"
  (cd "$work/tree" && "$rt11vol" add ../tree.dsk *)
}
