#!/usr/bin/env bash
# The window program as installed, started without a folder: a copy of delver in a
# system folder (under /opt where the test may write there, as root; elsewhere a folder
# the user cannot write to), on an X server of its own under a window manager. The
# picker that asks for the destination is closed by Esc, without confirming; a make
# command then makes its folder in the home folder, not beside the program.
#   installed_start_folder.sh DELVER
set -u
delver=$(realpath "$1")
# xdotool matches the Japanese window titles only in a UTF-8 locale; a run from a bare
# environment (the C locale) would find no window.
export LC_ALL=C.UTF-8

for program in Xvfb openbox xdotool; do
  command -v "$program" >/dev/null ||
    { echo "$program is not installed (Debian packages xvfb, openbox, xdotool)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/delver-installed.XXXXXX")
installed="" xvfb="" wm="" app=""
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [ -n "$installed" ] && chmod -R u+w "$installed" 2>/dev/null && rm -rf "$installed"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  installed=$(mktemp -d /opt/delver-test.XXXXXX) || fail "cannot make a folder under /opt"
else
  installed="$work/installed"
  mkdir -p "$installed"
fi
cp "$delver" "$installed/delver"
[ "$(id -u)" -eq 0 ] || chmod 555 "$installed"
mkdir -p "$work/home" "$work/source/proj/sub"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 20 number <"$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
HOME="$work" XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

xdotool mousemove 600 400
(cd / && HOME="$work/home" exec "$installed/delver") >"$work/app.log" 2>&1 &
app=$!
picker=$(timeout 20 xdotool search --sync --onlyvisible --name 'フォルダを選択してください' | head -n1)
[ -n "$picker" ] || fail "no picker came"
# Time to settle before keys go to it: a sanitizer's build on a loaded machine is slow.
sleep 1.5
xdotool windowactivate --sync "$picker" 2>/dev/null
# The folder list has the focus: Down moves in it, and Esc closes without confirming.
xdotool key Down Escape
main=$(timeout 20 xdotool search --sync --onlyvisible --name 'ﾌｫﾙﾀﾞ作成先' | head -n1)
[ -n "$main" ] || fail "no main window came after the picker"
sleep 1.5
# The source box, the path typed, its last name marked, and Enter: 「ﾌｫﾙﾀﾞ作成」.
xdotool mousemove --window "$main" 300 44 click 1
xdotool type --delay 5 "$work/source/proj"
xdotool key shift+Left shift+Left shift+Left shift+Left Return
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  xdotool key Return  # a report, if one is shown
  sleep 1
fi
wait "$app" 2>/dev/null
app=""
[ -d "$work/home/proj" ] || { cat "$work/app.log"; ls -la "$work/home"; fail "no proj in the home folder"; }
[ ! -e "$installed/proj" ] || fail "proj was made beside the program"
echo "PASS: the picker started at the home folder and the folder was made there"
