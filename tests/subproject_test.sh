#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# subproject_test.sh SOURCE_DIR CXX - a throwaway project that adds this one with
# add_subdirectory() and links rt11vol::rt11vol: it builds, its program reads the sample, and
# the project inside it builds no tests, forces no build type, puts its tools in its own build
# folder and installs nothing.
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
[[ $files == "0 README.TXT 1 8 02-Sep-85"* ]] || { fail "the program printed:"; echo "$files"; }
[[ -x $build/rt11vol/kelm && -x $build/rt11vol/vorp ]] || fail "the tools are not in the project's own build folder"
[[ ! -e $build/kelm ]] || fail "kelm is at the top of the outer build"
[[ $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt") == "CMAKE_BUILD_TYPE:STRING=" ]] ||
  fail "the build type was set: $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt")"
[[ ! -e $build/rt11vol/tests ]] || fail "the tests were configured"
[[ ! -e $build/rt11vol/bench ]] || fail "the benchmarks were configured"
[[ -z $(find "$build" -name 'rt11vol_tests' -o -name 'kelm_tests') ]] || fail "test programs were built"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[[ ! -e $scratch/prefix ]] || { fail "the subproject installed:"; find "$scratch/prefix"; }
exit $status
