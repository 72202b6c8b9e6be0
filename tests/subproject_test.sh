#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# subproject_test.sh SOURCE_DIR CXX - a throwaway project that adds this one with
# add_subdirectory() and links rt11vol::rt11vol: it builds, its program reads the sample, and
# the project inside it builds the library alone (no tools, tests or benchmarks), forces no
# build type and installs nothing; with RT11VOL_TOOLS on it builds the tools in its own folder.
set -euo pipefail
source_dir=$(realpath "$1")
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }

mkdir "$scratch/project"
cp "$source_dir/tests/consumer/main.cpp" "$scratch/project/main.cpp"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(uses_rt11vol LANGUAGES CXX)
add_subdirectory("$source_dir" rt11vol)
add_executable(permanent_files main.cpp)
target_link_libraries(permanent_files PRIVATE rt11vol::rt11vol)
CMAKE

build="$scratch/build"
cmake -S "$scratch/project" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >"$scratch/configure.log"
cmake --build "$build" -j 2 >"$scratch/build.log"

files=$("$build/permanent_files" "$source_dir/examples/sample.dsk") || fail "the program failed"
[[ $files == "0 README.TXT 1 8 1985-09-02"* ]] || { fail "the program printed:"; echo "$files"; }
[[ -z $(find "$build" -name kelm -o -name vorp -o -name 'rt11vol' -type f) ]] || fail "tools were built"
[[ -z $(find "$build" -name 'librt11vol_platform.a' -o -name 'librt11vol_listing.a') ]] ||
  fail "more than the library was built"
[[ $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt") == "CMAKE_BUILD_TYPE:STRING=" ]] ||
  fail "the build type was set: $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt")"
[[ ! -e $build/rt11vol/tests ]] || fail "the tests were configured"
[[ ! -e $build/rt11vol/bench ]] || fail "the benchmarks were configured"
[[ -z $(find "$build" -name 'rt11vol_tests' -o -name 'kelm_tests') ]] || fail "test programs were built"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[[ ! -e $scratch/prefix ]] || { fail "the subproject installed:"; find "$scratch/prefix"; }

# Asked for, the tools are built too, in the project's own build folder.
cmake -S "$scratch/project" -B "$scratch/with-tools" -DCMAKE_CXX_COMPILER="$compiler" -DRT11VOL_TOOLS=ON \
  >"$scratch/configure-tools.log"
# Every tool is placed by one rule: kelm, the smallest, is built to show where they go, and
# the others are known targets.
cmake --build "$scratch/with-tools" -j 2 --target kelm >"$scratch/build-tools.log"
[[ -x $scratch/with-tools/rt11vol/kelm ]] ||
  fail "RT11VOL_TOOLS=ON: the tools are not in the project's own build folder"
targets=$(cmake --build "$scratch/with-tools" --target help)
for tool in vorp rt11vol_tool; do
  grep -qE "(^|[ .])$tool(\$|:| )" <<<"$targets" || fail "RT11VOL_TOOLS=ON: no target $tool"
done
exit $status
