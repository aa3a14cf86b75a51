#!/bin/sh
# Started where there is no desktop session, delver says in one line on standard error
# what it needs and what to use instead, and ends with status 1, instead of letting Qt
# abort.
#   no_desktop_test.sh DELVER
delver=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/delver-no-desktop.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/My Projects"
failed=0

# expect_refusal DESCRIPTION ENV-ARGUMENTS... -- DELVER-ARGUMENTS...
expect_refusal() {
  what=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  lines=$(wc -l <"$work/err")
  if [ "$rc" -ne 1 ] || [ "$lines" -ne 1 ] || [ -s "$work/out" ] ||
     ! grep -q 'window program' "$work/err" || ! grep -q 'DISPLAY or WAYLAND_DISPLAY' "$work/err" ||
     ! grep -q 'delver-cli' "$work/err"; then
    echo "FAIL: $what: status $rc, $lines lines on standard error:"
    sed 's/^/  /' "$work/err" "$work/out"
    failed=1
  fi
}

expect_refusal "no arguments" timeout 30 "$delver"
expect_refusal "a path" timeout 30 "$delver" "$work/My Projects"
expect_refusal "empty DISPLAY" DISPLAY= WAYLAND_DISPLAY= timeout 30 "$delver"
expect_refusal "the X platform asked for" QT_QPA_PLATFORM=xcb timeout 30 "$delver"
expect_refusal "a platform list" QT_QPA_PLATFORM='wayland;xcb' timeout 30 "$delver"
expect_refusal "Qt's -platform option" timeout 30 "$delver" -platform xcb "$work"
[ "$failed" -eq 0 ] && echo "delver without a desktop: every case passed"
exit "$failed"
