#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fuzz/run.sh [build] [seconds] - runs each fuzz target for a bounded time, one after the other,
# starting from its seed corpus and the corpus that earlier runs kept in the build folder.
# Prints the executions and the coverage that each reached; fails if any target finds a fault.
#   cmake --preset sanitize && cmake --build --preset sanitize -j 2
#   fuzz/run.sh build-sanitize 60
set -euo pipefail

build=$(realpath "${1:-build-sanitize}")
seconds=${2:-60}
fuzz="$build/fuzz"
# The targets chdir into a scratch folder, so every path given to them is absolute.
mkdir -p "$fuzz/artifacts" "$fuzz/logs"

# target, seed corpus, largest input
targets=(
  "segment_listing_fuzzer images 16384"
  "host_name_fuzzer names 64"
  "extraction_fuzzer images 16384"
  "volume_directory_fuzzer images 40960"
  "medium_fuzzer media 65536"
  "change_fuzzer changes 4096"
  "recovery_fuzzer recovery 8192"
)

status=0
printf '%-24s %12s %10s %12s %8s\n' target executions exec/s coverage corpus
for line in "${targets[@]}"; do
  read -r target seeds max_len <<<"$line"
  corpus="$fuzz/corpus/$target"
  log="$fuzz/logs/$target.log"
  mkdir -p "$corpus"
  if ! "$fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/$target-" \
      "$corpus" "$fuzz/seeds/$seeds" >"$log" 2>&1; then
    echo "$target: finding; the log is $log and the input in $fuzz/artifacts:" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" >&2 || tail -n 40 "$log" >&2
    status=1
    continue
  fi
  executions=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log")
  rate=$(awk '/^stat::average_exec_per_sec:/ {print $2}' "$log")
  counters=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n 1)
  covered=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  printf '%-24s %12s %10s %12s %8s\n' "$target" "$executions" "$rate" \
    "$covered/$counters" "$(find "$corpus" -type f | wc -l)"
done
exit $status
