#!/usr/bin/env bash
# Photographs the Qt program's progress window, for the README: delver under Xvfb with a
# window manager (openbox), a generated tree of 101,101 folders made into an empty
# folder by 最下層まで, and the screen taken while the work goes on.
#   tools/progress_screenshot.sh DELVER OUT.png
# Needs xvfb, openbox, xdotool and imagemagick (import).
set -eu
delver=$(realpath "$1") out=$(realpath -m "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/delver-shot.XXXXXX")
xvfb="" wm="" app=""
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

for a in $(seq -w 0 99); do mkdir -p "$work/Work/Projects$a"/Phase{0..9}/Part{00..99}; done
mkdir -p "$work/Backup"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 800x360x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
read -r -t 20 number <"$work/display"
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
xdotool mousemove 150 90
"$delver" "$work/Backup" &
app=$!
xdotool search --sync --onlyvisible --name 'ﾌｫﾙﾀﾞ作成先' >"$work/window"
win=$(head -n1 "$work/window")
sleep 0.5
# The source by its browse button: the picker opens at the typed folder; 確定 takes it.
xdotool mousemove --window "$win" 400 44 click 1
xdotool type --delay 5 "$work/Work"
xdotool mousemove --window "$win" 24 44 click 1
xdotool search --sync --onlyvisible --name 'フォルダを選択してください' >/dev/null
sleep 0.5
xdotool key Return
sleep 0.5
xdotool mousemove --window "$win" 264 76 click 1
xdotool search --sync --onlyvisible --name 'フォルダを作成しています' >/dev/null
sleep 1.2
import -window root -trim +repage "$out"
echo "written: $out"
