#!/usr/bin/env bash
# Builds the Debian package from a build and lists it.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/romsig_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --info "$deb" | sed -n '/Package:/p;/Version:/p;/Depends:/p'
dpkg-deb --contents "$deb"
[ "$(dpkg-deb --field "$deb" Package)" = romsig ]
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ]
dpkg-deb --contents "$deb" | grep -q ' ./usr/bin/romsig$'
dpkg-deb --contents "$deb" | grep -q ' ./usr/share/man/man1/romsig.1.gz$'
dpkg-deb --contents "$deb" | grep -q ' ./usr/share/doc/romsig/copyright$'
echo "deb: $(basename "$deb") holds the tool, its compressed manual page and the licence"
