#!/usr/bin/env bash
# The main window on an X server without a window manager (a kiosk session, some remote
# desktops), where it is never activated: Xvfb on a free display, Qt's own X platform.
#   no_window_manager.sh MAIN_WINDOW_TEST
set -u
test_binary=$1
case_name='enterInTheSourceBoxMakesWhateverTheFocusHistory:never activated'

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/delver-no-wm.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and tells which through a pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 20 number <"$work/display"; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi

DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$test_binary" "$case_name" >"$work/out" 2>&1
status=$?
cat "$work/out"
# A skip would prove nothing: the case must have run and passed.
if [ "$status" -ne 0 ] || ! grep -q '^PASS .*(never activated)' "$work/out"; then
  echo "FAIL: the case did not pass on an X server without a window manager"
  exit 1
fi
