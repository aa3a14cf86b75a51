#!/bin/sh
# The manual page as man shows it in a terminal of 80 columns: no line wider than that,
# measured in display columns (wc -L under a UTF-8 locale; tabs expanded by col -x).
#   man_page_width.sh MANUAL_PAGE
set -u
page=$1
export LC_ALL=C.UTF-8 MANWIDTH=80
text=$(man -l -Tutf8 "$page" 2>&1 | col -bx) || { echo "FAIL: man cannot show $page"; exit 1; }
width=$(printf '%s\n' "$text" | wc -L)
if [ "$width" -gt 80 ]; then
  echo "FAIL: $page has lines of $width columns:"
  printf '%s\n' "$text" | awk 'length($0) > 80'
  exit 1
fi
echo "$page: the widest line takes $width columns"
