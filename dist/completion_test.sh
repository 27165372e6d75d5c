#!/usr/bin/env bash
# Completes a table of pellix-cli command lines with the installed completion
# and the built pellix-cli, and compares the candidates.
#   completion_test.sh COMPLETION_FILE PELLIX_CLI
set -uo pipefail
completion=$1
cli=$2
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

scratch=$(mktemp -d)
holder=
trap 'rm -rf "$scratch"; [ -n "$holder" ] && kill "$holder" 2>/dev/null' EXIT
mkdir -p "$scratch/bin" "$scratch/files/logs" "$scratch/ports"
ln -s "$(realpath "$cli")" "$scratch/bin/pellix-cli"
PATH="$scratch/bin:$PATH"
export PELLIX_PORT_DIR="$scratch/ports"
# Two live pseudo-terminals held by a helper process, entered as the
# simulator enters itself (through the holder's descriptors), and one entry
# that is no serial line and must not be offered.
python3 -c '
import os, pty, sys, time
a = pty.openpty(); b = pty.openpty()
print(os.getpid(), a[1], b[1], flush=True)
time.sleep(120)' >"$scratch/holder" &
holder=$!
for _ in $(seq 100); do [ -s "$scratch/holder" ] && break; sleep 0.05; done
read -r pid fd7 fd12 <"$scratch/holder"
ln -s "/proc/$pid/fd/$fd7" "$scratch/ports/COM7"
ln -s "/proc/$pid/fd/$fd12" "$scratch/ports/COM12"
ln -s /dev/null "$scratch/ports/COM9"
touch "$scratch/files/a.Pellixx" "$scratch/files/b.PELLIX" "$scratch/files/c.csv" \
  "$scratch/files/d.txt"
cd "$scratch/files"

failed=0
# check "LINE" "expected candidates, sorted, space separated" [contains]
# With "contains" the candidates need only include the expected ones (the
# machine's own serial ports are listed too).
check() {
  local line=$1 want=$2 mode=${3:-}
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pellix_cli pellix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $mode == contains ]]; then
    local w
    for w in $want; do
      [[ " $got " == *" $w "* ]] || got="$got (missing $w)"
    done
    [[ $got == *missing* ]] || got=$want
  fi
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' -> '$got', want '$want'"
    failed=1
  fi
}

check "pellix-cli st" "status stop"
check "pellix-cli --port 3 do" "download"
check "pellix-cli --wait=500 --login s" "set-alarm set-credential set-params show status stop"
check "pellix-cli set-params --yes --s" "--start --stop"
check "pellix-cli realtime --folder " "logs"
check "pellix-cli --w" "--wait"
# The global options come from --help as the commands do: every one
# completes, and one that takes a value is skipped with its value.
check "pellix-cli --t" "--tries"
check "pellix-cli --f" "--fixed-wait"
check "pellix-cli --" "--fixed-wait --help --login --port --tries --version --wait"
check "pellix-cli --port 7 --tries 3 st" "status stop"
check "pellix-cli --fixed-wait --wait 300 do" "download"
check "pellix-cli --tries " ""
check "pellix-cli --login --port 7 set-params --yes --s" "--start --stop"
check "pellix-cli --port " "12 7" contains
check "pellix-cli export x.Pellixx -" "--channel --csv --from --to --txt --xlsx -o"
check "pellix-cli status --" "--json"
check "pellix-cli restart -" "--yes"
check "pellix-cli show " "a.Pellixx b.PELLIX logs"
check "pellix-cli analyze " "a.Pellixx b.PELLIX logs"
check "pellix-cli analyze a.Pellixx --d" "--delay"
check "pellix-cli csv-import " "c.csv logs"
check "pellix-cli export a.Pellixx -o " "a.Pellixx b.PELLIX c.csv d.txt logs"
check "pellix-cli set-credential " "admin operator"
check "pellix-cli ports " "add remove"
check "pellix-cli ports add 20 " "a.Pellixx b.PELLIX c.csv d.txt logs"
check "pellix-cli archive " "add copy export init-server list show sync verify"
check "pellix-cli archive add " "a.Pellixx b.PELLIX logs"

[[ $failed == 0 ]] && echo "completion: all cases pass"
exit $failed
