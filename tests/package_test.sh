#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch
# root (nothing is installed on this machine) and runs the program from
# there on a copy of the sample installation.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.txt") || { cat "$scratch/cpack.txt"; exit 1; }
debs=("$scratch"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one .deb, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
dpkg-deb --field "$deb" Package | grep -qx tallyrix || { echo "package name wrong"; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin/tallyrix
[ -x "$bin" ] || { echo "no usr/bin/tallyrix in the package"; dpkg-deb -c "$deb"; exit 1; }
head -n 1 "$scratch/root/usr/share/man/man1/tallyrix.1" | grep -q '^\.TH TALLYRIX 1' ||
  { echo "no man page in the package"; dpkg-deb -c "$deb"; exit 1; }
[ -f "$scratch/root/usr/share/doc/tallyrix/copyright" ] || { echo "no copyright file"; exit 1; }

[ "$("$bin" --version)" = "tallyrix 1.9c" ] || { echo "--version is wrong"; exit 1; }
cp -r "$source/examples" "$scratch/sample"
"$bin" --quiet --directory "$scratch/sample" </dev/null
report=$scratch/sample/REPORTS/STATS.RPT
[ "$(grep -c $'\r$' "$report")" -eq 111 ] || { echo "the report does not have 111 lines"; exit 1; }
grep -q 'processed this log' "$scratch/sample/RA/RA.LOG" || { echo "RA.LOG was not stamped"; exit 1; }
echo "package ok: $(basename "$deb")"
