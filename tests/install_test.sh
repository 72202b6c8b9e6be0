#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR CXX - cmake --install into a scratch prefix gives the
# tools, the manual pages, the header and the package configuration, and a project outside
# the tree finds the package, links rt11vol::rt11vol and reads the sample image with it.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
compiler=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/kelm bin/vorp share/man/man1/kelm.1 share/man/man1/vorp.1 include/rt11vol.h \
    lib/librt11vol.a lib/cmake/rt11vol/rt11volConfig.cmake \
    lib/cmake/rt11vol/rt11volConfigVersion.cmake lib/cmake/rt11vol/rt11volTargets.cmake; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; status=1; }
done
[[ -x $prefix/bin/kelm && -x $prefix/bin/vorp ]] || { echo "the tools are not executable"; status=1; }

expected=$(cd "$source_dir/examples" && "$build/kelm" sample.dsk)
actual=$(cd "$source_dir/examples" && "$prefix/bin/kelm" sample.dsk)
[[ $actual == "$expected" ]] || { echo "the installed kelm lists the sample differently"; status=1; }

cmake -S "$source_dir/tests/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
files=$("$scratch/consumer/permanent_files" "$source_dir/examples/sample.dsk")
expected_files="README.TXT 1 02-Sep-85
HELLO .MAC 1 14-Mar-83
PRIMES.BAS 1 30-Nov-81
LETTER.TXT 2 03-Sep-85
NOTES .TXT 1 29-Feb-84"
if [[ $files != "$expected_files" ]]; then
  echo "the consumer printed:" && echo "$files"
  status=1
fi
exit $status
