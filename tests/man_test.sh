#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# man_test.sh SOURCE_DIR BIN_DIR VERSION - the manual pages render without a warning and name the
# project's version, and their examples are what the tools really print: each "$ " line of an
# EXAMPLES block is run, in order and in one shell, in a scratch folder that holds the sample
# image, and what the commands print must be the block's other lines.
set -euo pipefail
source_dir=$(realpath "$1")
bin_dir=$(realpath "$2")
version=$3
status=0

for page in "$source_dir"/man/*.1; do
  name=$(basename "$page")
  if ! grep -q "^\.TH .* \"rt11vol $version\" " "$page"; then
    echo "$name: its .TH line does not name rt11vol $version"
    status=1
  fi
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "$name: groff warns:" && echo "$warnings"
    status=1
  fi
  if command -v mandoc >/dev/null && ! mandoc -Tlint -W warning "$page"; then
    echo "$name: mandoc -Tlint warns"
    status=1
  fi

  # The text of the EXAMPLES section's example blocks, with the roff escapes they use undone.
  example=$(awk '/^\.SH/ { inExamples = ($2 == "EXAMPLES") } inExamples && /^\.EE/ { inBlock = 0 }
                 inExamples && inBlock { print } inExamples && /^\.EX/ { inBlock = 1 }' "$page" |
            sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
  if [[ -z $example ]]; then
    echo "$name: no example"
    status=1
    continue
  fi
  commands=$(sed -n 's/^\$ //p' <<<"$example")
  expected=$(grep -v '^\$ ' <<<"$example" || true)

  scratch=$(mktemp -d)
  cp "$source_dir/examples/sample.dsk" "$scratch/"
  # ls as on a terminal: names in columns.
  actual=$(cd "$scratch" && PATH="$bin_dir:$PATH" COLUMNS=80 bash -c \
             "set -e; ls() { command ls -C \"\$@\"; }; $commands" 2>&1) || true
  rm -rf "$scratch"
  if [[ $actual != "$expected" ]]; then
    echo "$name: the example differs from what the tools print:"
    diff <(echo "$expected") <(echo "$actual") || true
    status=1
  fi
done
exit $status
