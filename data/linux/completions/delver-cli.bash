# bash completion for delver-cli
_delver_cli() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --exclude-from | --from-list)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --jobs | --max-depth | --select | --exclude)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--children --tree --select --dry-run --null -0 --quiet
      --jobs --exclude --exclude-from --exclude-vcs --max-depth --times --perms
      --owner --xattrs --archive -a --list
      --from-list --from0 --outline --help --version' -- "$cur"))
    return
  fi
  # SOURCE and DESTINATION are folders.
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur"))
}
complete -F _delver_cli delver-cli
