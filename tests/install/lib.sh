# Shared by the install tests: a scratch folder removed at exit, and checks that report every
# failure before the script exits non-zero.
set -uo pipefail

APP_ID=org.lumadoc.lumadoc
ICON_SIZES="16 24 32 48 64 128 256 512"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  FAILURES=$((FAILURES + 1))
}

expect_equal() { # actual expected what
  [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

expect_contains() { # haystack needle what
  case "$1" in *"$2"*) ;; *) fail "$3: '$2' missing from: $1" ;; esac
}

# The regular files under a folder, relative to it, sorted.
files_under() {
  (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort
}

# What every install lays down, relative to its prefix.
expected_install() {
  {
    printf '%s\n' bin/lumadoc \
      "share/applications/$APP_ID.desktop" \
      "share/mime/packages/$APP_ID.xml" \
      "share/icons/hicolor/scalable/apps/$APP_ID.svg" \
      share/doc/lumadoc/copyright share/doc/lumadoc/changelog.gz
    for size in $ICON_SIZES; do
      printf '%s\n' "share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
  } | LC_ALL=C sort
}

finish() {
  if [ "$FAILURES" -gt 0 ]; then
    printf '%d check(s) failed\n' "$FAILURES" >&2
    exit 1
  fi
}
