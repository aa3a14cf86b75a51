# bash completion for delver-cli
# Written with bash's own compgen only, so that it works without the bash-completion
# package's helpers.

# The word as the shell will read it: quotes and backslashes taken away, so that a
# typed "My\ F" or "'My F" is looked up as the name My F.
_delver_cli_unquote() {
  local word=$1 out='' quote='' c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
    elif [[ $c == "\\" ]]; then
      ((i++))
      out+=${word:i:1}
    elif [[ -z $quote && ($c == "'" || $c == '"') ]]; then
      quote=$c
    elif [[ $c == "$quote" ]]; then
      quote=''
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# Offers the names compgen finds, one each, whole (blanks and all); readline quotes
# them as it puts them on the line, and marks folders with a slash.
_delver_cli_names() {
  local kind=$1 prefix=$2 word
  word=$(_delver_cli_unquote "$3")
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$kind" -- "$word")
  # A "--name=" kept in the word (an "=" that does not break words) stays in front.
  if [[ -n $prefix ]]; then COMPREPLY=("${COMPREPLY[@]/#/$prefix}"); fi
}

_delver_cli() {
  local cur prev prefix=''
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--exclude-from=li": bash splits the word at "=" into "--exclude-from", "=" and "li"
  # (or, where "=" does not break words, leaves it whole).
  if [[ $cur == '=' ]]; then
    cur=''
  elif [[ $prev == '=' ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=$prev=
    cur=${cur#*=}
  fi
  case $prev in
    --exclude-from | --from-list)
      _delver_cli_names -f "$prefix" "$cur"
      return
      ;;
    --jobs | --max-depth | --select | --exclude)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    # Option names hold no blanks: split as words.
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W '--children --tree --select --dry-run --null -0 --quiet
      --jobs --exclude --exclude-from --exclude-vcs --max-depth --times --perms
      --owner --xattrs --archive -a --list
      --from-list --from0 --outline --help --version' -- "$cur"))
    return
  fi
  # SOURCE and DESTINATION are folders.
  _delver_cli_names -d '' "$cur"
}
complete -F _delver_cli delver-cli
