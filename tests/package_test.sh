#!/usr/bin/env bash
# Builds the Debian package as Debian builds a program (dpkg-buildflags'
# hardening, bind-now included), unpacks it into a scratch root (nothing is
# installed on this machine), runs the program from there on a copy of the
# sample installation and holds the package to lintian when it is installed.
# The hardened tree lives in the build tree, so only the first run builds
# it whole.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR DEB_VERSION SHOWN_VERSION BETA
set -euo pipefail
build=$1
source=$2
deb_version=$3
shown=$4
beta=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C

hardened=$build/deb-hardened
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
(
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake --no-warn-unused-cli -S "$source" -B "$hardened" -DCMAKE_BUILD_TYPE=None \
      -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_STRIP="$source/packaging/strip" &&
  cmake --build "$hardened" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
) >"$scratch/build.txt" 2>&1 || { cat "$scratch/build.txt"; exit 1; }

(cd "$hardened" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.txt") || { cat "$scratch/cpack.txt"; exit 1; }
debs=("$scratch"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one .deb, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tallyrix ] || { echo "package name wrong: $(field Package)"; exit 1; }
[ "$(field Version)" = "$deb_version" ] || { echo "version $(field Version), not $deb_version"; exit 1; }
[ "$(field Description | wc -l)" -gt 2 ] || { echo "no extended description"; field Description; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin/tallyrix
doc=$scratch/root/usr/share/doc/tallyrix
[ -x "$bin" ] || { echo "no usr/bin/tallyrix in the package"; dpkg-deb -c "$deb"; exit 1; }
gzip -dc "$scratch/root/usr/share/man/man1/tallyrix.1.gz" | head -n 1 | grep -q '^\.TH TALLYRIX 1' ||
  { echo "no man page in the package"; dpkg-deb -c "$deb"; exit 1; }
for f in copyright NEWS tallyrix.schema.json examples/TALLYRIX.CTL examples/RA/RA.LOG examples/FD/FD.LOG \
         examples/cron.d/tallyrix examples/logrotate.d/tallyrix; do
  [ -f "$doc/$f" ] || { echo "no $f in /usr/share/doc/tallyrix"; dpkg-deb -c "$deb"; exit 1; }
done
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -qF "tallyrix ($deb_version) " ||
  { echo "the changelog's first entry is not $deb_version"; exit 1; }

[ "$("$bin" --version)" = "tallyrix $shown" ] || { echo "--version is wrong: $("$bin" --version)"; exit 1; }
stamp="Tallyrix v$shown"
[ "$beta" = 1 ] && stamp+=$'\xe1'
stamp+=" processed this log"
stamps() { grep -acF "$stamp" "$1" || true; }
cp -r "$source/examples" "$scratch/sample"
ra=$scratch/sample/RA/RA.LOG
fd=$scratch/sample/FD/FD.LOG
ra_before=$(stamps "$ra")
fd_before=$(stamps "$fd")
"$bin" --quiet --directory "$scratch/sample" </dev/null
report=$scratch/sample/REPORTS/STATS.RPT
[ "$(grep -c $'\r$' "$report")" -eq 111 ] || { echo "the report does not have 111 lines"; exit 1; }
[ "$(stamps "$ra")" -eq $((ra_before + 1)) ] || { echo "RA.LOG: $ra_before stamps, then $(stamps "$ra")"; exit 1; }
[ "$(stamps "$fd")" -eq $((fd_before + 1)) ] || { echo "FD.LOG: $fd_before stamps, then $(stamps "$fd")"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
  lintian --pedantic --display-info "$deb" >"$scratch/lintian.txt" 2>&1 || true
  grep -v 'running with root privileges' "$scratch/lintian.txt" || true
  ! grep -q '^[EW]: ' "$scratch/lintian.txt" || { echo "lintian: errors or warnings"; exit 1; }
else
  echo "lintian not installed: the package was not checked by it"
fi
echo "package ok: $(basename "$deb")"
