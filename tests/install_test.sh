#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_test.sh BUILD_DIR SOURCE_DIR CXX LIBDIR [PYTHON PYTHON_DIR] - cmake --install into a
# scratch prefix gives the tools, their manual pages and completions, the headers, the CMake
# package and the pkg-config file; a project outside the tree builds against the library both
# through find_package and through pkg-config, and reads the sample image with it. Given the
# Python that the module is built for and its folder under the prefix, the installed module
# is imported there and lists the sample as the program does.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
compiler=$3
libdir=$4
python=${5:-}
python_dir=${6:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
fail() { echo "$*"; status=1; }
for file in bin/kelm bin/vorp bin/rt11vol share/man/man1/kelm.1 share/man/man1/vorp.1 share/man/man1/rt11vol.1 \
    share/bash-completion/completions/kelm share/bash-completion/completions/vorp \
    share/bash-completion/completions/rt11vol \
    include/rt11vol/rt11vol.h include/rt11vol/volume.h include/rt11vol/version.h include/rt11vol/dates.h include/rt11vol/directory.h \
    include/rt11vol/image.h include/rt11vol/medium.h include/rt11vol/names.h "$libdir/librt11vol.a" \
    "$libdir/cmake/rt11vol/rt11volConfig.cmake" "$libdir/cmake/rt11vol/rt11volConfigVersion.cmake" \
    "$libdir/cmake/rt11vol/rt11volTargets.cmake" "$libdir/pkgconfig/rt11vol.pc" \
    share/doc/rt11vol/copyright share/doc/rt11vol/changelog.gz; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/kelm && -x $prefix/bin/vorp && -x $prefix/bin/rt11vol ]] || fail "the tools are not executable"
[[ ! -e $prefix/include/rt11vol.h ]] || fail "the header is also installed at the old place"
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[[ $headers == "./rt11vol/boot.h ./rt11vol/check.h ./rt11vol/convert.h ./rt11vol/dates.h ./rt11vol/directory.h ./rt11vol/format.h ./rt11vol/home_block.h ./rt11vol/host_names.h ./rt11vol/image.h ./rt11vol/medium.h ./rt11vol/names.h ./rt11vol/recovery.h ./rt11vol/repair.h ./rt11vol/rt11vol.h ./rt11vol/status.h ./rt11vol/stores.h ./rt11vol/version.h ./rt11vol/volume.h " ]] ||
  fail "installed headers: $headers"
! grep -lE 'ListingStyle|listDirectory|titleFormat|rowFormat|%-?[0-9]*h?[sud]|wordAt' "$prefix"/include/rt11vol/*.h ||
  fail "a listing name, a printf format or the internal layout is in an installed header"

expected=$(cd "$source_dir/examples" && "$build/kelm" sample.dsk)
actual=$(cd "$source_dir/examples" && "$prefix/bin/kelm" sample.dsk)
[[ $actual == "$expected" ]] || fail "the installed kelm lists the sample differently"

# The consumer has an enum of its own with a member Empty, which the library's names must not
# clash with, and prints slot, name, length, start block and date of each permanent file.
expected_files="0 README.TXT 1 8 1985-09-02
1 HELLO .MAC 1 9 1983-03-14
2 PRIMES.BAS 1 10 1981-11-30
4 LETTER.TXT 2 17 1985-09-03
5 NOTES .TXT 1 19 1984-02-29"
check_consumer() {
  local how=$1 binary=$2 files
  files=$("$binary" "$source_dir/examples/sample.dsk") || fail "$how: the consumer failed"
  [[ $files == "$expected_files" ]] || { fail "$how: the consumer printed:"; echo "$files"; }
}

cmake -S "$source_dir/tests/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
check_consumer "find_package" "$scratch/consumer/permanent_files"

# The second consumer changes a new volume: NEW.TXT in, OLD.TXT out, in one change.
printf 'an old file\n' >"$scratch/OLD.TXT"
printf 'a new file\n' >"$scratch/NEW.TXT"
"$build/rt11vol" init --blocks 100 "$scratch/changed.dsk"
"$build/rt11vol" add --date 1985-09-02 "$scratch/changed.dsk" "$scratch/OLD.TXT"
"$scratch/consumer/change_files" "$scratch/changed.dsk" "$scratch/NEW.TXT" 'old.*' ||
  fail "the changing consumer failed"
changed=$("$scratch/consumer/permanent_files" "$scratch/changed.dsk")
[[ $changed == "1 NEW   .TXT 1 9 1999-12-31" ]] || { fail "after the change, the consumer lists:"; echo "$changed"; }
[[ $("$build/rt11vol" cat "$scratch/changed.dsk" NEW.TXT | tr -d '\0') == "a new file" ]] ||
  fail "the changed volume does not hold the new file's bytes"

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  [[ $(pkg-config --modversion rt11vol) == "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
      "$prefix/$libdir/cmake/rt11vol/rt11volConfigVersion.cmake")" ]] ||
    fail "pkg-config gives another version than the CMake package"
  # shellcheck disable=SC2046 # the flags are words
  "$compiler" -std=c++17 -o "$scratch/pkg_consumer" "$source_dir/tests/consumer/main.cpp" \
    $(pkg-config --cflags --libs rt11vol)
  check_consumer "pkg-config" "$scratch/pkg_consumer"
else
  echo "pkg-config is not installed: the pkg-config consumer is not built"
fi

if [[ -n $python ]]; then
  module=$prefix/$python_dir/rt11vol
  [[ -f $module/__init__.py && -f $module/_native.pyi && -f $module/py.typed ]] || fail "the Python module is not installed in $python_dir"
  # shellcheck disable=SC2016 # the script is Python's
  listed=$(cd "$source_dir/examples" && PYTHONPATH="$prefix/$python_dir" "$python" -c '
import json, rt11vol
print(rt11vol.__version__, rt11vol.__file__)
with rt11vol.open("sample.dsk") as volume:
    print(json.dumps(volume.listing()))') || fail "the installed Python module cannot be imported"
  [[ $(head -n 1 <<<"$listed") == "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
      "$prefix/$libdir/cmake/rt11vol/rt11volConfigVersion.cmake") $module/__init__.py" ]] ||
    fail "the installed Python module says: $(head -n 1 <<<"$listed")"
  expected=$(cd "$source_dir/examples" && "$prefix/bin/rt11vol" list --json sample.dsk |
    "$python" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)))')
  [[ $(tail -n 1 <<<"$listed") == "$expected" ]] || fail "the installed Python module lists the sample otherwise"
fi
exit $status
