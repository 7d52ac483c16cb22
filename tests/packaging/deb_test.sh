#!/usr/bin/env bash
# Builds the Debian package from a build and lists it.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/romsig_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --info "$deb"
# Listed once: grep -q stops reading at its match, which under pipefail
# would fail a pipe from dpkg-deb.
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
[ "$(dpkg-deb --field "$deb" Package)" = romsig ]
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ]
grep -q <<<"$contents" ' ./usr/bin/romsig$'
grep -q <<<"$contents" ' ./usr/bin/romsig-compare$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig.1.gz$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-compare.1.gz$'
grep -q <<<"$contents" ' ./usr/bin/romsig-identify$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-identify.1.gz$'
grep -q <<<"$contents" ' ./usr/bin/romsig-reads$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-reads.1.gz$'
grep -q <<<"$contents" ' ./usr/bin/romsig-sum$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-sum.1.gz$'
grep -q <<<"$contents" ' ./usr/share/doc/romsig/copyright$'
maintainer=$(sed -n 's/^ROMSIG_DEB_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb --field "$deb" Maintainer)" = "$maintainer" ]

# The field is set at configure time; the build is put back as it was.
cmake "$build" -DROMSIG_DEB_MAINTAINER="Bench Tester <bench@example.org>" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
field=$(dpkg-deb --field "$deb" Maintainer)
cmake "$build" -DROMSIG_DEB_MAINTAINER="$maintainer" >/dev/null
[ "$field" = "Bench Tester <bench@example.org>" ] || { echo "Maintainer: $field"; exit 1; }
(cd "$build" && cpack -G DEB >/dev/null)

echo "deb: $(basename "$deb") holds the three tools, their compressed manual pages and the licence"
