# bash completion for pellix-cli.
#
# The commands and each command's options are read from "pellix-cli --help"
# (a line per command: "  name [options]  what it does"), so a new command
# completes without a change here.

_pellix_cli_commands() {
  "$1" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p'
}

# A command's usage may go on over indented lines.
_pellix_cli_options() {
  "$1" --help 2>/dev/null |
    awk -v cmd="$2" '/^  [a-z]/ { on = ($1 == cmd) } /^$/ { on = 0 } on' |
    grep -oE '(^|[][ |])--?[a-z][a-z-]*' | sed 's/^[][ |]//' | sort -u
}

_pellix_cli() {
  local cur prev words cword
  _init_completion -s || return

  local prog=${words[0]} cmd="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --port | --wait) ((i++)) ;;
      -*) ;;
      *)
        cmd=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    --port)
      # The numbers of the ports present now (first column of "ports").
      COMPREPLY=($(compgen -W "$("$prog" ports 2>/dev/null | sed -n 's/^COM\([0-9][0-9]*\)\t.*/\1/p')" -- "$cur"))
      return
      ;;
    --wait) return ;;
    -o | --out)
      _filedir
      return
      ;;
    --folder)
      _filedir -d
      return
      ;;
  esac

  if [[ -z $cmd ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--port --wait --login --help --version' -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_pellix_cli_commands "$prog")" -- "$cur"))
    fi
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_pellix_cli_options "$prog" "$cmd")" -- "$cur"))
    return
  fi
  case $cmd in
    show | export) _filedir '@(Pellixx|pellixx|Pellix|pellix)' ;;
    csv-import) _filedir csv ;;
    set-credential) COMPREPLY=($(compgen -W 'admin operator' -- "$cur")) ;;
    ports)
      # ports add N TARGET | ports remove N
      if [[ $prev == ports ]]; then
        COMPREPLY=($(compgen -W 'add remove' -- "$cur"))
      elif [[ ${words[cword - 2]} == add ]]; then
        _filedir
      fi
      ;;
  esac
} && complete -F _pellix_cli pellix-cli
