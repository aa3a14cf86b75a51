#!/bin/bash
# The shell completions offer every option that `delver-cli --help` lists: bash's, asked
# as a user's Tab would ask it, and zsh's by its text (zsh may not be installed).
#   completion_options.sh DELVER_CLI BASH_COMPLETION ZSH_COMPLETION
set -u
cli=$1 bash_file=$2 zsh_file=$3
options=$("$cli" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' |
  sed 's/  .*//; s/,/ /g' | tr ' ' '\n' | grep '^-' | sed 's/=.*//' | grep -vx -- '--')
[ -n "$options" ] || { echo "FAIL: no option found in delver-cli --help"; exit 1; }
# shellcheck source=/dev/null
source "$bash_file"
COMP_WORDS=(delver-cli -)
COMP_CWORD=1
_delver_cli
offered=" ${COMPREPLY[*]} "
missing=0
for option in $options; do
  if [[ $offered != *" $option "* ]]; then
    echo "FAIL: bash completion does not offer $option"
    missing=$((missing + 1))
  fi
  if ! grep -qE -- "(['{,)*])$option(=?\\[|[,}])" "$zsh_file"; then
    echo "FAIL: zsh completion does not offer $option"
    missing=$((missing + 1))
  fi
done
# A list file is completed from the files there.
cd "$(mktemp -d)" && touch list.txt && mkdir folder
COMP_WORDS=(delver-cli --from-list li)
COMP_CWORD=2
_delver_cli
[ "${COMPREPLY[*]}" = "list.txt" ] || { echo "FAIL: --from-list li completes to '${COMPREPLY[*]}'"; missing=$((missing + 1)); }
cd / && rm -rf "$OLDPWD"
echo "$(echo "$options" | wc -l) options, $missing failures"
[ "$missing" -eq 0 ]
