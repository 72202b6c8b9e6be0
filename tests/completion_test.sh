#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# completion_test.sh SOURCE_DIR - the bash completions offer files for the image and, for vorp,
# -lower after it; for rt11vol the commands, each command's options, a folder after -C and
# the sector orders after --format.
set -uo pipefail
source_dir=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch disk.dsk disk.img other.txt && mkdir out
status=0

# Completes the words of a command line, the last one being completed, as bash would.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
  local what=$1 expected=$2 actual=$3
  [[ $actual == "$expected" ]] || { echo "$what: expected '$expected', got '$actual'"; status=1; }
}

source "$source_dir/tools/kelm/completion.bash"
source "$source_dir/tools/vorp/completion.bash"
source "$source_dir/tools/rt11vol/completion.bash"
expect "kelm image" "disk.dsk disk.img " "$(complete_words _kelm kelm dis)"
expect "kelm after the image" " " "$(complete_words _kelm kelm disk.dsk "")"
expect "vorp image" "disk.dsk disk.img other.txt out " "$(complete_words _vorp vorp "")"
expect "vorp option" "-lower " "$(complete_words _vorp vorp disk.dsk -)"
expect "vorp option again" "-lower " "$(complete_words _vorp vorp disk.dsk -lower -l)"
expect "rt11vol command" "cat check convert " "$(complete_words _rt11vol rt11vol c)"
expect "rt11vol writing commands" "squeeze " "$(complete_words _rt11vol rt11vol sq)"
expect "rt11vol devices" "rl01 rl02 " "$(complete_words _rt11vol rt11vol init --device rl)"
expect "rt11vol add options" "--replace " "$(complete_words _rt11vol rt11vol add --rep)"
expect "rt11vol list option" "--all " "$(complete_words _rt11vol rt11vol list --a)"
expect "rt11vol extract options" "--force --format --help --lower --member --partition --text " "$(complete_words _rt11vol rt11vol extract --)"
expect "rt11vol folder" "out " "$(complete_words _rt11vol rt11vol extract -C "")"
expect "rt11vol image" "disk.dsk disk.img " "$(complete_words _rt11vol rt11vol check disk)"
expect "rt11vol info" "info init " "$(complete_words _rt11vol rt11vol i)"
expect "rt11vol volume options" "--format " "$(complete_words _rt11vol rt11vol info --f)"
expect "rt11vol orders" "rx01 rx02 rx50 " "$(complete_words _rt11vol rt11vol list --format rx)"
expect "rt11vol after --partition" " " "$(complete_words _rt11vol rt11vol cat --partition "")"
exit $status
