#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fuzz/coverage.sh [corpus build] [coverage build] - runs each fuzz target once over the corpus
# that fuzz/run.sh kept and its seeds, in a build made with source-based coverage, and prints
# the lines and branches of the library and the tools that the inputs reached.
#   cmake --preset coverage && cmake --build --preset coverage -j 2
#   fuzz/coverage.sh build-sanitize build-coverage
set -euo pipefail

source_dir=$(realpath "$(dirname "$0")/..")
corpus_build=$(realpath "${1:-build-sanitize}")
coverage_build=$(realpath "${2:-build-coverage}")
profiles="$coverage_build/fuzz/profiles"
rm -rf "$profiles" && mkdir -p "$profiles"

for line in "segment_listing_fuzzer images" "host_name_fuzzer names" "extraction_fuzzer images" \
    "volume_directory_fuzzer images"; do
  read -r target seeds <<<"$line"
  binary="$coverage_build/fuzz/$target"
  LLVM_PROFILE_FILE="$profiles/$target.profraw" "$binary" -runs=0 \
    "$corpus_build/fuzz/corpus/$target" "$coverage_build/fuzz/seeds/$seeds" >/dev/null 2>&1
  llvm-profdata merge -sparse "$profiles/$target.profraw" -o "$profiles/$target.profdata"
  echo "== $target"
  llvm-cov report "$binary" -instr-profile="$profiles/$target.profdata" \
    "$source_dir/lib" "$source_dir/tools" | sed "s|$source_dir/||"
done
