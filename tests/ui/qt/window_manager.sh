#!/usr/bin/env bash
# The main window and its notice on an X server under a window manager (openbox), which
# frames them: Xvfb on a free display, Qt's own X platform.
#   window_manager.sh MAIN_WINDOW_TEST CASE...
set -u
test_binary=$1
shift

for program in Xvfb openbox; do
  command -v "$program" >/dev/null || { echo "$program is not installed (Debian packages xvfb, openbox)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/delver-wm.XXXXXX")
xvfb="" wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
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
export DISPLAY=":$number"
# openbox with its defaults (no user configuration), ready once it owns the screen.
HOME="$work" XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

DELVER_WINDOW_MANAGER=openbox QT_QPA_PLATFORM=xcb "$test_binary" "$@" >"$work/out" 2>&1
status=$?
cat "$work/out"
# A skip would prove nothing: each case must have run and passed.
[ "$status" -eq 0 ] || { echo "FAIL: the cases did not pass under a window manager"; exit 1; }
for case_name in "$@"; do
  if ! grep -q "^PASS .*$case_name" "$work/out"; then
    echo "FAIL: $case_name did not pass under a window manager"
    exit 1
  fi
done
