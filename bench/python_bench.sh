#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# python_bench.sh - the Python module against rt11vol, measured side by side in one run, with
# the figures printed, on an RL02 of 473 files (both warm):
#   1. open and list the image from Python, against rt11vol list of it (aim: at most 1.5);
#   2. read all its files from Python, against rt11vol extract of them (aim: at most 1.5), and
#      read them and write each to a folder, as extract does.
# Python's times are taken inside one process, as a script that works on images meets them;
# the program's include its start. Python's own start and the import are said apart.
# Usage: bench/python_bench.sh [build folder] [rounds]
# The build must have made the module (build/python); it runs the Python it was built for.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-11}
rt11vol=$build/rt11vol
python=$(sed -n 's/^RT11VOL_PYTHON:INTERNAL=//p' "$build/CMakeCache.txt")
[[ -x $rt11vol && -d $build/python/rt11vol && -n $python ]] ||
  { echo "build rt11vol and the Python module in $build first (it needs pybind11-dev and python3-dev)" >&2; exit 1; }
export PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1

work=$(mktemp -d "${TMPDIR:-/tmp}/rt11vol-python-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
tree_volume "$rt11vol" "$work" >/dev/null

: >"$work/list.times"; : >"$work/extract.times"; : >"$work/start.times"
"$rt11vol" list "$work/tree.dsk" >/dev/null
for ((round = 0; round < rounds; round++)); do
  start=$(now)
  "$rt11vol" list "$work/tree.dsk" >/dev/null
  since "$start" >>"$work/list.times"
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(now)
  "$rt11vol" extract -C "$work/out" "$work/tree.dsk"
  since "$start" >>"$work/extract.times"
  start=$(now)
  "$python" -c 'import rt11vol'
  since "$start" >>"$work/start.times"
done
list=$(median "$work/list.times"); extract=$(median "$work/extract.times"); start=$(median "$work/start.times")
read -r open_list read_all write_all < <("$python" "$(dirname "$0")/python_bench.py" "$work/tree.dsk" "$work/python" "$rounds")
diff -r "$work/out" "$work/python" >/dev/null || { echo "Python writes other files than rt11vol extract" >&2; exit 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "medians of $rounds rounds, $(ls "$work/out" | wc -l) files:"
echo "  open and list from Python: $open_list ms; rt11vol list: $list ms; ratio $(ratio "$open_list" "$list") (aim at most 1.5)"
echo "  read all files from Python: $read_all ms; rt11vol extract: $extract ms; ratio $(ratio "$read_all" "$extract") (aim at most 1.5)"
echo "  read and write them from Python: $write_all ms; ratio $(ratio "$write_all" "$extract") to extract"
echo "  Python's start with import rt11vol, apart: $start ms"
