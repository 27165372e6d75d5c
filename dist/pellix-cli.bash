# bash completion for pellix-cli.
#
# The global options, the commands and each command's options are read from
# "pellix-cli --help" (a line per global option: "  --name [VALUE]  what it
# does", a line per command: "  name [options]  what it does"), so a new
# option or command completes without a change here.

# Global options; with "valued", only those that take a value (their name
# is followed by an upper-case placeholder: "--port N").
_pellix_cli_globals() {
  if [[ ${2:-} == valued ]]; then
    "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z][a-z-]*\) [A-Z][A-Z]*\( .*\)\{0,1\}$/\1/p'
  else
    "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z][a-z-]*\).*$/\1/p'
  fi
}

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
  local valued=" $(_pellix_cli_globals "$prog" valued | tr '\n' ' ') "
  for ((i = 1; i < cword; i++)); do
    if [[ $valued == *" ${words[i]} "* ]]; then
      ((i++)) # its value
      continue
    fi
    case ${words[i]} in
      -*) ;;
      *)
        cmd=${words[i]}
        break
        ;;
    esac
  done

  if [[ -z $cmd && $valued == *" $prev "* ]]; then
    if [[ $prev == --port ]]; then
      # The numbers of the ports present now (first column of "ports").
      COMPREPLY=($(compgen -W "$("$prog" ports 2>/dev/null | sed -n 's/^COM\([0-9][0-9]*\)\t.*/\1/p')" -- "$cur"))
    fi
    return # any other value is the user's to type
  fi

  case $prev in
    -o | --out)
      _filedir
      return
      ;;
    --folder)
      _filedir -d
      return
      ;;
    --on-alarm)
      COMPREPLY=($(compgen -c -- "$cur"))
      return
      ;;
  esac

  if [[ -z $cmd ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_pellix_cli_globals "$prog")" -- "$cur"))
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
    show | export | analyze) _filedir '@(Pellixx|pellixx|Pellix|pellix)' ;;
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
    archive)
      if [[ ${words[cword - 1]} == archive ]]; then
        COMPREPLY=($(compgen -W 'list show export add verify' -- "$cur"))
      else
        _filedir '@(Pellixx|pellixx|Pellix|pellix)'
      fi
      ;;
  esac
} && complete -F _pellix_cli pellix-cli
