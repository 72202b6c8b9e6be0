#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# package_test.sh BUILD_DIR SOURCE_DIR VERSION [PYTHON] - cpack makes the .deb and the .tar.gz;
# the .deb has the right metadata, passes lintian (where it is installed) without an error or a
# warning, and its binaries, unpacked into a scratch root, list and extract the sample image as
# the built ones do. Given the Python that the module is built for, the .deb holds the module
# in Debian's place, and it lists the sample as the built program does.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
version=$3
python=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }

if ! (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  exit 1
fi
deb=$(ls "$scratch"/out/*.deb)
tarball=$(ls "$scratch"/out/*.tar.gz)

[[ $(dpkg-deb -f "$deb" Package) == rt11vol ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "wrong version: $(dpkg-deb -f "$deb" Version)"
[[ $(dpkg-deb -f "$deb" Description) == "list and extract the files of RT-11 disk images"* ]] ||
  fail "wrong summary: $(dpkg-deb -f "$deb" Description)"
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "wrong architecture"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "no dependency on libc6: $(dpkg-deb -f "$deb" Depends)"
[[ $(dpkg-deb -f "$deb" Recommends) == *libarchive13* ]] || fail "libarchive13 is not recommended: $(dpkg-deb -f "$deb" Recommends)"
if [[ -n $(dpkg-deb -f "$deb" Depends | grep -o libfuse3) ]]; then
  [[ $(dpkg-deb -f "$deb" Recommends) == *fuse3* ]] || fail "a build that mounts does not recommend fuse3: $(dpkg-deb -f "$deb" Recommends)"
fi
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"

if command -v lintian >/dev/null; then
  # Root may run lintian here; it says so on standard error, which is not a finding.
  findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
  [[ -z $findings ]] || fail "lintian: $findings"
else
  echo "lintian is not installed: the .deb is not checked with it"
fi

root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/kelm usr/bin/vorp usr/bin/rt11vol \
    usr/share/man/man1/kelm.1.gz usr/share/man/man1/vorp.1.gz usr/share/man/man1/rt11vol.1.gz \
    usr/share/bash-completion/completions/kelm usr/share/bash-completion/completions/vorp \
    usr/share/bash-completion/completions/rt11vol \
    usr/include/rt11vol/rt11vol.h usr/include/rt11vol/version.h \
    usr/share/doc/rt11vol/copyright usr/share/doc/rt11vol/changelog.gz; do
  [[ -f $root/$file ]] || fail "not in the .deb: $file"
done
grep -qx "License: Expat" "$root/usr/share/doc/rt11vol/copyright" || fail "the copyright names no licence"
[[ $(zcat "$root/usr/share/doc/rt11vol/changelog.gz" | head -n 1) == "rt11vol ($version) "* ]] ||
  fail "the changelog does not begin with this version"
[[ -n $(find "$root/usr/lib" -name rt11vol.pc) ]] || fail "no pkg-config file in the .deb"
configs=$(find "$root/usr/lib" -path '*/cmake/rt11vol/rt11volConfig.cmake')
[[ -n $configs ]] || fail "no package configuration in the .deb"

expected=$(cd "$source_dir/examples" && "$build/kelm" sample.dsk)
actual=$(cd "$source_dir/examples" && "$root/usr/bin/kelm" sample.dsk)
[[ $actual == "$expected" ]] || fail "the unpacked kelm lists the sample differently"
mkdir "$scratch/built" "$scratch/unpacked"
expected=$(cd "$scratch/built" && "$build/vorp" "$source_dir/examples/sample.dsk" -lower)
actual=$(cd "$scratch/unpacked" && "$root/usr/bin/vorp" "$source_dir/examples/sample.dsk" -lower)
[[ $actual == "$expected" ]] || fail "the unpacked vorp lists the sample differently"
diff -r "$scratch/built" "$scratch/unpacked" || fail "the unpacked vorp extracts other files"
expected=$("$build/rt11vol" list --json "$source_dir/examples/sample.dsk")
actual=$("$root/usr/bin/rt11vol" list --json "$source_dir/examples/sample.dsk")
[[ $actual == "$expected" ]] || fail "the unpacked rt11vol lists the sample differently"
if [[ -n $python ]]; then
  [[ $(dpkg-deb -f "$deb" Suggests) == *python3* ]] || fail "the .deb suggests no python3: $(dpkg-deb -f "$deb" Suggests)"
  # shellcheck disable=SC2016 # the script is Python's
  actual=$(cd "$source_dir/examples" && PYTHONPATH="$root/usr/lib/python3/dist-packages" "$python" -c '
import json, rt11vol
with rt11vol.open("sample.dsk") as volume:
    print(json.dumps(volume.listing()))') || fail "the unpacked Python module cannot be imported"
  expected=$(cd "$source_dir/examples" && "$build/rt11vol" list --json sample.dsk |
    "$python" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)))')
  [[ $actual == "$expected" ]] || fail "the unpacked Python module lists the sample differently"
fi

contents=$(tar -tzf "$tarball")
for file in bin/kelm bin/vorp bin/rt11vol share/man/man1/kelm.1.gz share/man/man1/vorp.1.gz \
    share/man/man1/rt11vol.1.gz include/rt11vol/rt11vol.h \
    share/doc/rt11vol/copyright; do
  grep -qx "rt11vol-$version-Linux/$file" <<<"$contents" || fail "not in the tarball: $file"
done
exit $status
