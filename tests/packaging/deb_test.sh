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
grep -q <<<"$contents" ' ./usr/bin/romsig-fault$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-fault.1.gz$'
grep -q <<<"$contents" ' ./usr/bin/romsig-identify$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-identify.1.gz$'
grep -q <<<"$contents" ' ./usr/bin/romsig-sheet$'
grep -q <<<"$contents" ' ./usr/share/man/man1/romsig-sheet.1.gz$'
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

# The C API's library, and what a program is built against, in packages of their own.
arch=$(dpkg --print-architecture)
lib="$build/libromsig1_${version}_${arch}.deb"
dev="$build/libromsig-dev_${version}_${arch}.deb"
lib_contents=$(dpkg-deb --contents "$lib")
dev_contents=$(dpkg-deb --contents "$dev")
grep -q <<<"$lib_contents" '/libromsig\.so\.1\.0\.0$'
grep -q <<<"$lib_contents" '/libromsig\.so\.1 -> libromsig\.so\.1\.0\.0$'
grep -q <<<"$lib_contents" ' ./usr/share/doc/libromsig1/copyright$'
if grep -q <<<"$lib_contents" 'include/'; then echo "libromsig1 holds headers"; exit 1; fi
grep -q <<<"$dev_contents" ' ./usr/include/romsig\.h$'
grep -q <<<"$dev_contents" '/libromsig\.so -> libromsig\.so\.1$'
grep -q <<<"$dev_contents" '/pkgconfig/romsig\.pc$'
grep -q <<<"$dev_contents" '/libromsig\.a$'
grep -q <<<"$dev_contents" ' ./usr/include/romsig/romsig\.hpp$'
[ "$(dpkg-deb --field "$dev" Depends)" = "libromsig1 (= $version)" ] || { echo "libromsig-dev: Depends $(dpkg-deb --field "$dev" Depends)"; exit 1; }
[ "$(dpkg-deb --field "$lib" Section)" = libs ]
if grep -q <<<"$contents" 'libromsig'; then echo "the tools' package holds the library"; exit 1; fi

echo "deb: $(basename "$deb") holds the tools, their compressed manual pages and the licence;"
echo "deb: $(basename "$lib") the C API's library, $(basename "$dev") its header, links and pkg-config file"
