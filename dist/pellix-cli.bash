# bash completion for pellix-cli.
#
# The global options, the commands, their subcommands and each command's
# options are read from "pellix-cli --help", which pellix-cli makes from the
# same declarations it parses with (a line per global option: "  --name
# [VALUE]  what it does"; a block per form of a command: "  name [sub]
# [WORDS] [options]" and its indented lines), so a new option, command or
# subcommand completes without a change here. What a value completes to
# follows its placeholder: FILE and OUT a file, 目录 a folder, 命令 a
# command; other values are the user's to type.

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
  "$1" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p' | sort -u
}

# The subcommands of a command: "  archive list ..." gives "list".
_pellix_cli_subcommands() {
  "$1" --help 2>/dev/null | sed -n "s/^  $2 \([a-z][a-z-]*\)\( .*\)\{0,1\}\$/\1/p" | sort -u
}

# The placeholder of the value of option $3 of command $2 ("FILE" for -o),
# empty for an option that takes none.
_pellix_cli_placeholder() {
  "$1" --help 2>/dev/null |
    awk -v cmd="$2" '/^  [a-z]/ { on = ($1 == cmd) } /^$/ { on = 0 } on' |
    grep -oE -- "(^|[][ |])$3 [^][ |]+" | head -n 1 | sed 's/.* //'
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

  if [[ -n $cmd && $prev == -* ]]; then
    case $(_pellix_cli_placeholder "$prog" "$cmd" "$prev") in
      "") ;; # a flag: what follows is completed as usual
      FILE | OUT)
        _filedir
        return
        ;;
      目录)
        _filedir -d
        return
        ;;
      命令)
        COMPREPLY=($(compgen -c -- "$cur"))
        return
        ;;
      *) return ;; # the user's to type
    esac
  fi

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
  # Right after a command that has subcommands: those.
  if [[ $prev == "$cmd" ]]; then
    local subs
    subs=$(_pellix_cli_subcommands "$prog" "$cmd")
    if [[ -n $subs ]]; then
      COMPREPLY=($(compgen -W "$subs" -- "$cur"))
      return
    fi
  fi
  case $cmd in
    show | export | analyze | archive) _filedir '@(Pellixx|pellixx|Pellix|pellix)' ;;
    csv-import) _filedir csv ;;
    set-credential) COMPREPLY=($(compgen -W 'admin operator' -- "$cur")) ;;
    ports)
      # ports add N TARGET
      [[ ${words[cword - 2]} == add ]] && _filedir
      ;;
  esac
} && complete -F _pellix_cli pellix-cli
