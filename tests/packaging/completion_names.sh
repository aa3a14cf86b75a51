#!/bin/bash
# bash's completion of delver-cli, run as a Tab would run it, in a folder whose names
# hold blanks: each name is offered whole, however the word was quoted, and the options
# that take a file complete files, also after "=".
#   completion_names.sh BASH_COMPLETION
set -u
# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "My Folder" "My Other" plain
touch "my list.txt" ex.txt

failed=0
# check EXPECTED WORD...: completes the last WORD and compares the offers, sorted, one
# a line, with EXPECTED.
check() {
  local expected=$1
  shift
  COMP_WORDS=(delver-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _delver_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: delver-cli $* <Tab> offers:"
    printf '  [%s]\n' "${COMPREPLY[@]}"
    echo "  instead of:"
    printf '  [%s]\n' "$expected"
    failed=$((failed + 1))
  fi
}

check $'My Folder\nMy Other' My
check 'My Folder' 'My\ F'
check 'My Folder' "'My F"
check 'My Folder' '"My F'
check 'plain' --tree 'My Folder' pl
check 'my list.txt' --from-list 'my\ l'
# Split at "=" as bash splits it, and whole where "=" does not break words.
check 'my list.txt' --exclude-from = my
check $'My Folder\nMy Other\nex.txt\nmy list.txt\nplain' --exclude-from =
check '--exclude-from=ex.txt' --exclude-from=e
check '--from-list=my list.txt' '--from-list=my\ '
# Nothing is offered for a value that is not a file.
check '' --exclude = My

# On a real line, through readline: the name is put there escaped, one word.
if command -v tmux >/dev/null; then
  server=delver-completion-$$
  tmux -L "$server" new-session -d -x 120 -y 5 \
    "env -i HOME=$work HISTFILE=/dev/null TERM=xterm PS1='$ ' bash --norc --noprofile -i"
  sleep 0.5
  tmux -L "$server" send-keys "source '$1'; cd '$work'" Enter
  sleep 0.3
  tmux -L "$server" send-keys 'delver-cli My\ F' Tab
  sleep 0.5
  tmux -L "$server" send-keys ' --exclude-from=my' Tab
  line=''
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.3
    line=$(tmux -L "$server" capture-pane -p | grep '^\$ delver-cli')
    [[ $line == *'list.txt' ]] && break
  done
  tmux -L "$server" kill-server
  if [ "$line" != '$ delver-cli My\ Folder/ --exclude-from=my\ list.txt' ]; then
    echo "FAIL: on the line the completions read: $line"
    failed=$((failed + 1))
  fi
elif [ "${CI:-}" = true ]; then
  echo "FAIL: tmux is needed to try the completion on a line (bash tools/setup.sh test installs it)"
  failed=$((failed + 1))
else
  echo "SKIP: no tmux, the completion was not tried on a line"
fi
echo "$failed failures"
[ "$failed" -eq 0 ]
