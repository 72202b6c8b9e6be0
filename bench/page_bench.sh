#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# page_bench.sh - the page in headless Chromium against rt11vol, measured side by side in one
# run, with the figures printed, on an RL02 of 473 files (both warm):
#   1. open and list the image in the page, against rt11vol list of it (aim: at most 5);
#   2. read all its files in the page, against rt11vol extract of them (aim: at most 5).
# Usage: bench/page_bench.sh [build folder] [rounds]
# The build must have made the page (build/web) and its tests' modules (emcc, node, chromium).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
rt11vol=$build/rt11vol
modules=$build/tests/web/npm
[[ -x $rt11vol && -f $build/web/index.html && -d $modules/node_modules ]] ||
  { echo "build rt11vol and the page in $build first (it needs emcc, node and chromium)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rt11vol-page-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
tree_volume "$rt11vol" "$work"


: >"$work/list.times"; : >"$work/extract.times"
"$rt11vol" list "$work/tree.dsk" >/dev/null
for ((round = 0; round < rounds; round++)); do
  start=$(now)
  "$rt11vol" list "$work/tree.dsk" >/dev/null
  since "$start" >>"$work/list.times"
  rm -rf "$work/out" && mkdir "$work/out"
  start=$(now)
  "$rt11vol" extract -C "$work/out" "$work/tree.dsk"
  since "$start" >>"$work/extract.times"
done
list=$(median "$work/list.times"); extract=$(median "$work/extract.times")

# The page's side: the script runs beside the modules that it imports.
cp "$(dirname "$0")/page_bench.mjs" "$modules/page_bench.mjs"
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
read -r open_list read_all < <(CHROMIUM=$chromium node "$modules/page_bench.mjs" "$build/web" "$work/tree.dsk" "$rounds")
files=$(ls "$work/out" | wc -l)
echo "medians of $rounds rounds, $files files:"
echo "  open and list in the page: $open_list ms; rt11vol list: $list ms; ratio $(awk -v a="$open_list" -v b="$list" 'BEGIN { printf "%.2f", a / b }') (aim at most 5)"
echo "  read all files in the page: $read_all ms; rt11vol extract: $extract ms; ratio $(awk -v a="$read_all" -v b="$extract" 'BEGIN { printf "%.2f", a / b }') (aim at most 5)"
