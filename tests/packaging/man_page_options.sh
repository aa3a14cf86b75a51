#!/bin/sh
# Every option that `delver-cli --help` lists has its paragraph in the manual page: a
# line of its own that starts with .B, .BI or .BR and names the option, such as
#   .BR \-0 ", " \-\-null
#   man_page_options.sh DELVER_CLI MANUAL_PAGE
set -u
cli=$1 page=$2
options=$("$cli" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' |
  sed 's/  .*//; s/,/ /g' | tr ' ' '\n' | grep '^-' | sed 's/=.*//')
[ -n "$options" ] || { echo "FAIL: no option found in delver-cli --help"; exit 1; }
missing=0
for option in $options; do
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  if ! grep -q "^\.B[IR]\{0,1\} \(.*[ \"]\)\{0,1\}$escaped\([ \"=]\|$\)" "$page"; then
    echo "FAIL: $option has no paragraph in $page"
    missing=$((missing + 1))
  fi
done
count=$(echo "$options" | wc -l)
echo "$((count - missing)) passed, $missing failed"
[ "$missing" -eq 0 ]
