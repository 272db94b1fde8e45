#!/usr/bin/env bash
# `cmake --install` lays down the program, its desktop entry, icons and MIME package; a plain
# install refreshes the desktop's caches and a staged one (DESTDIR) does not; with the prefix on
# the data path, GIO types the five served extensions and offers our entry for each type.
# Usage: desktop_integration.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD="$1"
SOURCE="$2"

# A staged install holds exactly the expected files, and no caches.
DESTDIR="$WORK/stage" cmake --install "$BUILD" --prefix /usr >/dev/null ||
  fail "staged install exited non-zero"
expect_equal "$(files_under "$WORK/stage/usr")" "$(expected_install)" "files of a staged install"

prefix="$WORK/prefix"
cmake --install "$BUILD" --prefix "$prefix" >/dev/null || fail "install exited non-zero"
share="$prefix/share"
missing="$(comm -23 <(expected_install) <(files_under "$prefix"))"
expect_equal "$missing" "" "files missing from a plain install"
for cache in applications/mimeinfo.cache mime/mime.cache icons/hicolor/icon-theme.cache; do
  [ -s "$share/$cache" ] || fail "a plain install did not refresh $cache"
done

entry="$share/applications/$APP_ID.desktop"
expect_equal "$(desktop-file-validate "$entry" 2>&1)" "" "desktop-file-validate"
# The entry starts the installed program and names the installed icon.
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
icon="$(sed -n 's/^Icon=//p' "$entry")"
for size in $ICON_SIZES; do
  png="$share/icons/hicolor/${size}x${size}/apps/$icon.png"
  expect_contains "$(file -b "$png")" "PNG image data, $size x $size," "$png"
done
cmp -s "$share/icons/hicolor/scalable/apps/$icon.svg" "$SOURCE/packaging/icons/$APP_ID.svg" ||
  fail "the scalable icon is not the mark"

# GIO sees only our prefix and a MIME database built from the system's freedesktop types, so a
# Lumadoc installed on this machine cannot answer for the one under test. GIO passes over entries
# whose program is not on PATH.
system="$WORK/system"
mkdir -p "$system/mime/packages" "$WORK/data" "$WORK/config"
cp /usr/share/mime/packages/freedesktop.org.xml "$system/mime/packages/"
update-mime-database "$system/mime" >/dev/null 2>&1
gio_env=(env PATH="$prefix/bin:$PATH" HOME="$WORK" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
  XDG_DATA_DIRS="$share:$system")

# An HWPX package begins with a stored "mimetype" entry naming its type: the local header's fixed
# 30 bytes (signature, zeros, a name length of 8), the name, then the content.
hwpx_start() {
  printf 'PK\003\004'
  head -c 22 /dev/zero
  printf '\010\000\000\000mimetypeapplication/hwp+zip'
}

docs="$WORK/docs"
mkdir -p "$docs"
printf '# Title\n' >"$docs/a.md"
printf '# Title\n' >"$docs/a.markdown"
printf '%%PDF-1.7\n' >"$docs/a.pdf"
printf 'HWP Document File' >"$docs/a.hwp"
hwpx_start >"$docs/a.hwpx"
hwpx_start >"$docs/hwpx-without-extension"
cases=(
  "a.md text/markdown"
  "a.markdown text/markdown"
  "a.pdf application/pdf"
  "a.hwp application/x-hwp"
  "a.hwpx application/hwp+zip"
  "hwpx-without-extension application/hwp+zip"
)
for case in "${cases[@]}"; do
  read -r name type <<<"$case"
  got="$("${gio_env[@]}" gio info -a standard::content-type "$docs/$name" |
    sed -n 's/^ *standard::content-type: //p')"
  expect_equal "$got" "$type" "content type of $name"
done
for type in text/markdown text/x-markdown application/pdf application/x-hwp application/hwp+zip; do
  expect_contains "$("${gio_env[@]}" gio mime "$type")" "$APP_ID.desktop" "handlers of $type"
done
finish
