#!/usr/bin/env bash
# The Win32 windows under Wine: an X server of their own (Xvfb on a free display) and a
# Wine prefix of their own, in which Japanese texts have a font and two drive letters
# are mapped for the tests (Q: to a folder, R: to something that is no folder).
#   wine_gui_tests.sh WINE64 PREFIX WINDOW_TESTS EXE_TESTS DELVER_EXE [--screenshot PNG]
# With --screenshot, only the windows are shown and photographed, into PNG.
set -u
wine=$1 prefix=$(realpath -m "$2") window_tests=$3 exe_tests=$4 delver=$(realpath "$5")
screenshot=""
if [ "${6:-}" = "--screenshot" ]; then screenshot=$(realpath -m "$7"); fi
here=$(cd "$(dirname "$0")" && pwd)
wineserver="$(dirname "$wine")/wineserver"

export WINEPREFIX=$prefix WINEDEBUG=-all
# No prompt to install Mono or Gecko, no debugger window on a crash, no desktop menus.
export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d'
unset WAYLAND_DISPLAY
# Wine maps Unix file names and arguments through the locale's character set: a UTF-8
# locale of our own, which is always there, whatever the caller has (or lacks).
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/delver-wine-gui.XXXXXX")
xvfb=""
cleanup() {
  # Only the processes of this prefix, which is the window tests' alone.
  "$wineserver" -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -f "$prefix/dosdevices/q:" "$prefix/dosdevices/r:" "$prefix/dosdevices/d:"
  rm -rf "$work"
}
trap cleanup EXIT

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)"; exit 1; }
# The X server picks a free display and tells which through a pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 20 number <"$work/display"; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$number"

# The prefix, made on first use (about ten seconds).
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
  [ -d "$prefix/dosdevices" ] || { echo "no Wine prefix made in $prefix"; exit 1; }
  touch "$prefix/.ready"
fi
"$wineserver" -k 2>/dev/null
# The drive letters first: Wine looks at them when it starts. R: leads to a file, so
# that it is listed but cannot be opened as a folder.
mkdir -p "$work/drive"
: >"$work/not-a-folder"
ln -sfn "$work/drive" "$prefix/dosdevices/q:"
ln -sfn "$work/not-a-folder" "$prefix/dosdevices/r:"
if [ -n "$screenshot" ]; then
  mkdir -p "$work/drive-d"
  ln -sfn "$work/drive-d" "$prefix/dosdevices/d:"
fi
# regedit takes Unicode files as UTF-16.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$here/wine_fonts.reg"; } >"$work/fonts.reg"
"$wine" regedit /S "$work/fonts.reg" >/dev/null 2>&1

# The screen's dots per inch, which Wine reads when it starts.
set_dpi() {
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" \
    >"$work/dpi.reg"
  "$wine" regedit /S "$work/dpi.reg" >/dev/null 2>&1
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
}
set_dpi 96
# The symbols of the frames' buttons, which Wine finds only in the prefix's fonts.
for font in /usr/share/wine/fonts/marlett.ttf; do
  [ -f "$font" ] && cp -f "$font" "$prefix/drive_c/windows/Fonts/"
done

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
export DELVER_EXE=$(windows_path "$delver")
export DELVER_E2E_ROOT='Q:\' DELVER_TEST_DRIVE='Q:\' DELVER_BROKEN_DRIVE='R:\'

if [ -n "$screenshot" ]; then
  export DELVER_SCREENSHOT='Q:\screenshot.bmp'
  "$wine" "$exe_tests" --gtest_filter='*Screenshot*' || exit 1
  python3 "$here/bmp_to_png.py" "$work/drive/screenshot.bmp" "$screenshot" || exit 1
  echo "written: $screenshot"
  exit 0
fi

status=0
"$wine" "$window_tests" || status=1
"$wine" "$exe_tests" || status=1
# Once more at 120 dots per inch, where a twip is no whole part of a pixel.
echo "== the windows at 120 dots per inch"
set_dpi 120
"$wine" "$window_tests" || status=1
exit $status
