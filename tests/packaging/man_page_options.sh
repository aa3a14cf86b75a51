#!/bin/sh
# The manual page and `delver-cli --help`, in English and in Japanese, tell the same
# options: each option of the help texts has its paragraph in the page (the line after
# a .TP under OPTIONS, starting with .B, .BI or .BR and naming it, such as
#   .BR \-0 ", " \-\-null
# ), and each such paragraph names options that both help texts list.
#   man_page_options.sh DELVER_CLI MANUAL_PAGE
set -u
cli=$1 page=$2
help_options() {
  LC_ALL=$1 "$cli" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' |
    sed 's/  .*//; s/,/ /g' | tr ' ' '\n' | grep '^-' | sed 's/=.*//' | sort -u
}
english=$(help_options C)
japanese=$(help_options ja_JP.UTF-8)
# The option paragraphs: the line after each .TP between OPTIONS and the next section.
paragraphs=$(awk '/^\.SH /{in_options = ($0 == ".SH OPTIONS")} in_options && after_tp {print} {after_tp = ($0 == ".TP")}' "$page")
manual=$(printf '%s\n' "$paragraphs" | grep -o '\\-[-\\a-z0-9]*' | sed 's/\\//g' | sort -u)
failed=0
for list in english japanese; do
  [ -n "$(eval echo \"\$$list\")" ] || { echo "FAIL: no option found in the $list --help"; exit 1; }
done
if [ "$english" != "$japanese" ]; then
  echo "FAIL: the English and the Japanese --help list different options:"
  printf '%s\n' "$english" >/tmp/delver-help-en.$$
  printf '%s\n' "$japanese" | diff /tmp/delver-help-en.$$ - | sed 's/^/  /'
  rm -f /tmp/delver-help-en.$$
  failed=$((failed + 1))
fi
for option in $english; do
  if ! printf '%s\n' "$manual" | grep -qx -- "$option"; then
    echo "FAIL: $option has no paragraph in $page"
    failed=$((failed + 1))
  fi
done
for option in $manual; do
  if ! printf '%s\n' "$english" | grep -qx -- "$option"; then
    echo "FAIL: $page has a paragraph for $option, which --help does not list"
    failed=$((failed + 1))
  fi
done
echo "$(printf '%s\n' "$english" | wc -l) options, $failed failures"
[ "$failed" -eq 0 ]
