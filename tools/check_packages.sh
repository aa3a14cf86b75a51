#!/usr/bin/env bash
# Checks the two packages as a user would meet them.
#   tools/check_packages.sh deb build/release/packages/delver_VERSION_ARCH.deb
#   tools/check_packages.sh zip build/mingw-release/packages/delver-VERSION-windows-x64.zip
# The .deb: its files, its computed dependencies, the validators of what it installs
# (desktop entry, AppStream, manual pages, lintian), and an install and a removal.
# The zip: its files, both programs started from the unpacked folder under Wine, and
# its two registry files imported into a Wine prefix of its own.
set -u
kind=${1:-} package=$(realpath "${2:-/nonexistent}")
[ -f "$package" ] || { echo "usage: $0 deb|zip PACKAGE" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/delver-package-check.XXXXXX")
cleanup_extra=:
trap 'eval "$cleanup_extra"; rm -rf "$work"' EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # NAME COMMAND...: the command's output is shown only when it fails
  local name=$1
  shift
  if "$@" >"$work/out" 2>&1; then pass; else fail "$name"; sed 's/^/  /' "$work/out"; fi
}
same_lines() {  # NAME EXPECTED-FILE ACTUAL-FILE
  if diff -u "$2" "$3" >"$work/diff"; then pass; else fail "$1"; sed 's/^/  /' "$work/diff"; fi
}

check_deb() {
  local x="$work/x"
  echo "== .deb: $(basename "$package")"
  # The file names as dpkg-deb prints them: "how to use DV.txt" has blanks, so take
  # everything after the time column.
  dpkg-deb -c "$package" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}\.\///' | LC_ALL=C sort \
    >"$work/files"
  LC_ALL=C sort >"$work/want" <<'EOF'
usr/bin/delver
usr/bin/delver-cli
usr/share/applications/io.github.horinuki.delver.desktop
usr/share/bash-completion/completions/delver-cli
usr/share/delver/how to use DV.txt
usr/share/doc/delver/CHANGELOG.md
usr/share/doc/delver/changelog.gz
usr/share/doc/delver/copyright
usr/share/icons/hicolor/128x128/apps/delver.png
usr/share/icons/hicolor/16x16/apps/delver.png
usr/share/icons/hicolor/22x22/apps/delver.png
usr/share/icons/hicolor/24x24/apps/delver.png
usr/share/icons/hicolor/256x256/apps/delver.png
usr/share/icons/hicolor/32x32/apps/delver.png
usr/share/icons/hicolor/48x48/apps/delver.png
usr/share/icons/hicolor/64x64/apps/delver.png
usr/share/kio/servicemenus/delver-make-here.desktop
usr/share/man/man1/delver-cli.1.gz
usr/share/man/man1/delver.1.gz
usr/share/metainfo/io.github.horinuki.delver.metainfo.xml
usr/share/nautilus-python/extensions/delver_nautilus.py
usr/share/nemo/actions/delver-background.nemo_action
usr/share/nemo/actions/delver-item.nemo_action
usr/share/zsh/vendor-completions/_delver-cli
EOF
  same_lines "the package's files" "$work/want" "$work/files"

  # Computed by dpkg-shlibdeps from the programs' libraries, not written by hand.
  local depends
  depends=$(dpkg-deb -f "$package" Depends)
  for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    case "$depends" in *"$lib ("*) pass ;; *) fail "Depends names no $lib: $depends" ;; esac
  done
  # A Japanese face for the window's captions, each alternative a package Debian has.
  local fonts
  fonts=$(printf '%s\n' "$depends" | tr ',' '\n' | grep 'fonts-' | sed 's/^ *//; s/ *$//')
  if [ "$fonts" = "fonts-ipafont-gothic | fonts-vlgothic | fonts-noto-cjk | fonts-takao-gothic" ]; then
    pass
  else
    fail "Depends names no Japanese font: $depends"
  fi
  for font in $(printf '%s\n' "$fonts" | tr -d '|'); do
    if apt-cache show "$font" >/dev/null 2>&1; then pass; else fail "no Debian package $font"; fi
  done

  dpkg-deb -x "$package" "$x"
  local entry="$x/usr/share/applications/io.github.horinuki.delver.desktop"
  check "desktop-file-validate" desktop-file-validate "$entry"
  # No file type, not even folders: a type in the entry makes delver a candidate for
  # the desktop's default opener of that type.
  check "the desktop entry claims no file type" sh -c '! grep -q "^MimeType" "$1"' sh "$entry"
  # The package names no address that the project does not have.
  check "no Homepage field" test -z "$(dpkg-deb -f "$package" Homepage)"
  check "the licence in the copyright file" grep -qx 'License: Expat' \
    "$x/usr/share/doc/delver/copyright"
  check "appstreamcli validate" \
    appstreamcli validate --no-net "$x/usr/share/metainfo/io.github.horinuki.delver.metainfo.xml"
  for page in "$x"/usr/share/man/man1/*.1.gz; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null \
      2>"$work/man"
    if [ -s "$work/man" ]; then fail "man warns on $(basename "$page")"; cat "$work/man"; else pass; fi
  done
  gzip -dc "$x/usr/share/man/man1/delver-cli.1.gz" >"$work/delver-cli.1"
  check "the installed manual page lists every option" \
    sh tests/packaging/man_page_options.sh "$x/usr/bin/delver-cli" "$work/delver-cli.1"
  for size in 16 22 24 32 48 64 128 256; do
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    local dims
    dims=$(od -An -tu1 -j16 -N8 "$x/usr/share/icons/hicolor/${size}x${size}/apps/delver.png" |
      awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$dims" = "${size}x${size}" ] && pass || fail "icon ${size}x${size} is $dims"
  done
  # Each file manager's entry starts delver with the clicked item or the folder shown.
  check "Dolphin's service menu" grep -qx 'Exec=delver %f' \
    "$x/usr/share/kio/servicemenus/delver-make-here.desktop"
  check "Nemo's action on an item" grep -qx 'Exec=delver %F' \
    "$x/usr/share/nemo/actions/delver-item.nemo_action"
  check "Nemo's action on the background" grep -qx 'Exec=delver %P' \
    "$x/usr/share/nemo/actions/delver-background.nemo_action"
  check "the Nautilus extension" python3 tests/packaging/nautilus_extension_test.py \
    "$x/usr/share/nautilus-python/extensions/delver_nautilus.py"

  # lintian: no error; its warnings are listed (infos and overrides are not shown).
  lintian --fail-on error "$package" >"$work/lintian" 2>&1
  local lintian_status=$?
  grep -v '^running with root privileges' "$work/lintian" | sed 's/^/  lintian: /'
  [ "$lintian_status" -eq 0 ] && pass || fail "lintian reports errors"

  # Install and remove with the machine's own dpkg in a throwaway root: a fresh
  # administrative folder seeded with this machine's package database, so that the
  # computed dependencies must be met by the Debian packages really installed here and
  # every file is checked against theirs, while nothing lands outside the root. The
  # package has no maintainer scripts (the icon, menu and manual caches are refreshed
  # by the triggers of the packages that own them), so nothing needs the chroot's own
  # programs; a chroot would cost a whole Debian to prove the same.
  local root="$work/root" as_root=
  [ "$(id -u)" -eq 0 ] || as_root=sudo  # dpkg gives the files to root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
  cp /var/lib/dpkg/info/*.list "$root/var/lib/dpkg/info/"
  check "dpkg --install in a throwaway root" $as_root dpkg --root="$root" --install "$package"
  check "the installed files" test -x "$root/usr/bin/delver-cli" -a -x "$root/usr/bin/delver" \
    -a -f "$root/usr/share/delver/how to use DV.txt"
  check "the installed delver-cli runs" "$root/usr/bin/delver-cli" --version
  check "dpkg --purge in the throwaway root" $as_root dpkg --root="$root" --purge delver
  (cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
    -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*') >"$work/left"
  if [ -s "$work/left" ]; then fail "left after removal:"; sed 's/^/  /' "$work/left"; else pass; fi
  if dpkg --root="$root" --status delver 2>/dev/null | grep -q '^Status: install'; then
    fail "dpkg still lists delver as installed"
  else pass; fi
}

check_zip() {
  wine=${WINE:-/usr/lib/wine/wine64}
  wineserver="$(dirname "$wine")/wineserver"
  echo "== zip: $(basename "$package")"
  unzip -Z1 "$package" | LC_ALL=C sort >"$work/files"
  LC_ALL=C sort >"$work/want" <<'EOF'
Delver/
Delver/add-context-menu.reg
Delver/delver-cli.exe
Delver/delver.exe
Delver/LICENSE.txt
Delver/how to use DV.txt
Delver/readme.txt
Delver/remove-context-menu.reg
EOF
  same_lines "the zip's files" "$work/want" "$work/files"
  for reg in add-context-menu.reg remove-context-menu.reg; do
    # The registry editor takes Japanese text only from a UTF-16 file with its mark.
    [ "$(unzip -p "$package" "Delver/$reg" | od -An -tx1 -N2 | tr -d ' ')" = fffe ] && pass ||
      fail "$reg is not UTF-16LE with a byte order mark"
  done

  # A Wine prefix of its own, thrown away at the end; the zip unpacked where the
  # readme says, %LOCALAPPDATA%\Programs, which the registry files name.
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d'
  unset WAYLAND_DISPLAY DISPLAY
  cleanup_extra='"$wineserver" -k 2>/dev/null; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null'
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
  local local_app_data
  local_app_data=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -1)
  [ -d "$local_app_data" ] || { fail "no AppData\\Local in the Wine prefix"; return; }
  mkdir -p "$local_app_data/Programs"
  unzip -q "$package" -d "$local_app_data/Programs"
  local folder="$local_app_data/Programs/Delver"

  check "delver-cli.exe --version" "$wine" "$folder/delver-cli.exe" --version
  mkdir -p "$work/src/資料 2024/月報/1月" "$work/dst"
  check "delver-cli.exe --tree" "$wine" "$folder/delver-cli.exe" --tree --select '資料 2024' \
    "Z:$work/src/資料 2024" "Z:$work/dst"
  check "delver-cli.exe made the tree" test -d "$work/dst/資料 2024/月報/1月"

  # The registry files: the add file writes both entries, the remove file takes them away.
  local classes='HKCU\Software\Classes\Directory'
  check "reg import add-context-menu.reg" "$wine" reg import "$(windows_path "$folder/add-context-menu.reg")"
  "$wine" reg export "$classes" "$(windows_path "$work/exported.reg")" /y >/dev/null 2>&1
  iconv -f UTF-16LE -t UTF-8 "$work/exported.reg" 2>/dev/null | tr -d '\r' >"$work/exported"
  local exe='%LOCALAPPDATA%\Programs\Delver\delver.exe'
  for key in 'shell\Delver' 'Background\shell\Delver'; do
    grep -A1 -xF "[HKEY_CURRENT_USER\Software\Classes\Directory\\$key]" "$work/exported" |
      tail -n 1 >"$work/text"
    check "the menu text of Directory\\$key" grep -qxF '@="ホリヌキ"' "$work/text"
  done
  for pair in 'shell\Delver\command|"%1"' 'Background\shell\Delver\command|"%V"'; do
    local key=${pair%%|*} arg=${pair#*|}
    "$wine" reg query "$classes\\$key" /ve >"$work/query" 2>&1
    check "the command of Directory\\$key" grep -qF "REG_EXPAND_SZ    \"$exe\" $arg" "$work/query"
  done
  check "reg import remove-context-menu.reg" "$wine" reg import "$(windows_path "$folder/remove-context-menu.reg")"
  for key in 'shell\Delver' 'Background\shell\Delver'; do
    if "$wine" reg query "$classes\\$key" >/dev/null 2>&1; then fail "Directory\\$key is still there"; else pass; fi
  done

  # delver.exe from the unpacked folder, started as the menu entry starts it: its main
  # window comes up with the clicked folder, and it runs until it is closed.
  if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb=$!
    local number=""
    read -r -t 20 number <"$work/display"
    export DISPLAY=":$number"
    "$wine" "$folder/delver.exe" "Z:$work\\dst" >/dev/null 2>&1 &
    local program=$! seen=""
    for _ in $(seq 1 60); do
      if xwininfo -root -tree 2>/dev/null | grep -q '"ホリヌキ [^"]*": ("delver.exe"'; then seen=yes; break; fi
      sleep 0.5
    done
    [ -n "$seen" ] && pass || fail "delver.exe showed no main window"
    kill -0 "$program" 2>/dev/null && pass || fail "delver.exe ended on its own"
    "$wineserver" -k 2>/dev/null
    wait "$program" 2>/dev/null
  else
    fail "Xvfb and xwininfo are needed to start delver.exe (packages xvfb, x11-utils)"
  fi
}

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

cd "$(dirname "$0")/.."
case "$kind" in
  deb) check_deb ;;
  zip) check_zip ;;
  *) echo "usage: $0 deb|zip PACKAGE" >&2; exit 2 ;;
esac
echo "$kind: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
