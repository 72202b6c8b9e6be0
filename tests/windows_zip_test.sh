#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows_zip_test.sh BUILD_DIR SOURCE_DIR VERSION [LINUX_BUILD_DIR] - cpack makes the Windows
# ZIP; it holds the three programs, their manual pages as HTML, the README and the licence;
# each program needs nothing but KERNEL32 and the C runtime; unpacked and run under wine on the
# sample, they list it as the README shows (CR LF aside) and extract the same bytes as the
# Linux build (when its folder is given) or as each other.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
version=$3
linux_build=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; exit 1; }
zip="$scratch/out/rt11vol-$version-win64.zip"
[[ -f $zip ]] || { echo "no $zip"; ls "$scratch/out"; exit 1; }
(cd "$scratch" && cmake -E tar xf "$zip")
root="$scratch/rt11vol-$version-win64"
for file in kelm.exe vorp.exe rt11vol.exe kelm.html vorp.html rt11vol.html README.md LICENSE.txt; do
  [[ -f $root/$file ]] || fail "not in the ZIP: $file"
done

objdump=$(command -v x86_64-w64-mingw32-objdump || true)
if [[ -n $objdump ]]; then
  for program in kelm vorp rt11vol; do
    dlls=$("$objdump" -p "$root/$program.exe" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
    [[ $dlls == "KERNEL32.dll msvcrt.dll " ]] || fail "$program.exe needs more than KERNEL32 and msvcrt: $dlls"
  done
fi

run() { (cd "$1" && shift && TZ=UTC0 "$build/wine-run.sh" "$@"); }
mkdir "$scratch/work" "$scratch/vorp" "$scratch/rt11vol"
cp "$source_dir/examples/sample.dsk" "$scratch/work/"

listing=$(run "$scratch/work" "$root/kelm.exe" sample.dsk)
[[ $listing == *$'\r'* ]] || fail "kelm.exe's listing has no CR LF"
listing=${listing//$'\r'/}
# The README shows the listing for examples/sample.dsk, after its opening blank line.
shown=$(sed -n '/^Directory of RT-11 disk image file .examples\/sample.dsk./,/^```/p' "$source_dir/README.md" | sed '$d')
[[ ${listing#$'\n'} == "${shown//examples\/sample.dsk/sample.dsk}" ]] || fail "kelm.exe lists the sample otherwise than the README shows"

run "$scratch/vorp" "$root/vorp.exe" ../work/sample.dsk -lower >/dev/null
run "$scratch/work" "$root/rt11vol.exe" extract -C ../rt11vol sample.dsk || fail "rt11vol.exe extract failed"
json=$(run "$scratch/work" "$root/rt11vol.exe" list --json sample.dsk)
json=${json//$'\r'/}
for file in README.TXT HELLO.MAC PRIMES.BAS LETTER.TXT NOTES.TXT; do
  lower=$(tr 'A-Z' 'a-z' <<<"$file")
  cmp -s "$scratch/vorp/$lower" "$scratch/rt11vol/$file" || fail "vorp.exe and rt11vol.exe wrote $file otherwise"
done
if [[ -n $linux_build ]]; then
  mkdir "$scratch/linux"
  (cd "$scratch/linux" && TZ=UTC0 "$linux_build/vorp" ../work/sample.dsk -lower >/dev/null)
  diff -r "$scratch/linux" "$scratch/vorp" >/dev/null || fail "vorp.exe extracts other bytes than vorp on Linux"
  [[ $json == "$(cd "$scratch/work" && "$linux_build/rt11vol" list --json sample.dsk)" ]] ||
    fail "rt11vol.exe list --json differs from rt11vol on Linux"
fi
exit $status
