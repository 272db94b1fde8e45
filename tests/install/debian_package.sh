#!/usr/bin/env bash
# The Debian package: named by version and architecture, the same files as an install, library
# dependencies found by dpkg-shlibdeps, the fonts recommended, no maintainer scripts (the desktop's
# own triggers refresh its databases), and no lintian errors. Lintian's warnings are printed.
# Usage: debian_package.sh BUILD_DIR VERSION
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="$1"
VERSION="$2"

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; fail "cpack exited non-zero"; finish; }
deb="$WORK/out/lumadoc_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { fail "no $(basename "$deb") among: $(ls "$WORK/out")"; finish; }

field() { dpkg-deb --field "$deb" "$1"; }
expect_equal "$(field Package)" lumadoc "Package"
expect_equal "$(field Version)" "$VERSION" "Version"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  expect_contains "$(field Depends)" "$library" "Depends"
done
for font in fonts-noto-cjk fonts-nanum; do
  expect_contains "$(field Recommends)" "$font" "Recommends"
done

dpkg-deb --control "$deb" "$WORK/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$WORK/control/$script" ] || fail "the package has a $script script"
done

# Regular files only: the package also lists its folders.
packaged="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' |
  LC_ALL=C sort)"
expect_equal "$packaged" "$(expected_install)" "files of the package"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$WORK/lintian.log" 2>&1 ||
  fail "lintian reports errors"
cat "$WORK/lintian.log"
finish
