#!/usr/bin/env bash
# Runs the commands README.md shows, so each keeps working as written.
#   readme_test.sh quick  README SOURCE BUILD
#   readme_test.sh source README SOURCE BUILD
#
# Every fenced ```sh block of the README carries, on the line before it, a
# note of how it is run:
#   <!-- readme-test: KIND [FLAG...] (free text) -->
# KIND:
#   sandbox   run line by line (quick), with the programs of BUILD on PATH
#             under their installed names, in a scratch folder with a scratch
#             home folder (so ~/.config/pellix is the scratch one), standard
#             input a valid credential line, in README order, one shell for
#             all blocks (a job started with & lives on; after such a line the
#             runner waits until the port table has a new entry, as a person
#             waits for the simulator to say "ready").
#   source    run line by line (source) in a fresh copy of SOURCE (the files
#             git tracks, nothing built), each block from the copy's top
#             folder, in README order. A person's "sudo" has no stand-in
#             here: "sudo cmake --install build" installs into a scratch
#             DESTDIR, "sudo apt install ./X.deb" is run by apt-get in
#             simulation (it must find every dependency); any other sudo
#             line fails.
#   dialout   (quick) each line must be the command the program suggests
#             itself when a port's group is dialout, and that group exists.
#   test-run  (quick) "./scripts/test.sh" is this test run; any other line
#             must be one scripts/test.sh runs ("${VAR:-x}" read as x).
# FLAG:
#   window    the command opens a window: it is started on the offscreen
#             platform and must still be running after a while.
#   in-build  (source) runs after the other source blocks, in build/ (where
#             the package is made).
# A ```sh block without a note, or a code block indented by four blanks,
# fails the test: say how the new command is run.
set -uo pipefail
mode=$1
readme=$(realpath "$2")
src=$(realpath "$3")
build=$(realpath "$4")

fail() {
  echo "readme_test: $*" >&2
  exit 1
}

# ---- the blocks ---------------------------------------------------------------
# Each block: kind, flags, and its lines (indentation of the fence removed).
kinds=()
flags=()
bodies=()
prev=""
prev_blank_before=""
in_block=0
indent=""
body=""
lineno=0
while IFS= read -r line || [[ -n $line ]]; do
  lineno=$((lineno + 1))
  if ((in_block)); then
    if [[ $line =~ ^[[:space:]]*\`\`\`[[:space:]]*$ ]]; then
      in_block=0
      bodies+=("$body")
    else
      body+="${line#"$indent"}"$'\n'
    fi
    continue
  fi
  if [[ $line =~ ^([[:space:]]*)\`\`\`(.*)$ ]]; then
    indent=${BASH_REMATCH[1]}
    note=$(sed -n 's/^[[:space:]]*<!-- readme-test: \([^(]*\).*-->[[:space:]]*$/\1/p' <<<"$prev")
    [[ -n $note ]] || fail "README.md:$lineno: a code block without a <!-- readme-test: KIND --> note"
    read -r kind rest <<<"$note"
    case $kind in
      sandbox | source | dialout | test-run) ;;
      *) fail "README.md:$lineno: unknown kind '$kind'" ;;
    esac
    kinds+=("$kind")
    flags+=(" $rest ")
    in_block=1
    body=""
    continue
  fi
  # An indented code block: four blanks after a blank line, not inside a
  # list item.
  if [[ $line =~ ^"    "[^[:space:]] && -z $prev && -n $prev_blank_before &&
    ! $prev_blank_before =~ ^([-*]|[0-9]+\.|[[:space:]]) ]]; then
    fail "README.md:$lineno: an indented code block; write commands as a fenced sh block with a note"
  fi
  if [[ -n $line ]]; then
    prev_blank_before=$line
  fi
  prev=$line
done <"$readme"
((in_block)) && fail "README.md: a code block is not closed"
((${#kinds[@]} > 0)) || fail "README.md: no command blocks found"

# ---- quick: the dialout command and the test run's own commands ---------------
check_quick_kinds() {
  local dialout
  dialout=$(sed -n 's/.*kDialoutCommand = "\(.*\)";.*/\1/p' "$src/platform/serial_port.h" |
    sed 's/\\"/"/g')
  [[ -n $dialout ]] || fail "no kDialoutCommand in platform/serial_port.h"
  local expanded
  expanded=$(sed 's/"\${[A-Z_]*:-\([^}]*\)}"/\1/g' "$src/scripts/test.sh")
  local i l
  for i in "${!kinds[@]}"; do
    while IFS= read -r l; do
      [[ -n $l ]] || continue
      case ${kinds[i]} in
        dialout)
          [[ $l == "$dialout" ]] || fail "dialout block: '$l' is not the program's own '$dialout'"
          getent group dialout >/dev/null || fail "this system has no dialout group"
          ;;
        test-run)
          if [[ $l == ./scripts/test.sh ]]; then
            [[ -x $src/scripts/test.sh ]] || fail "scripts/test.sh is not executable"
          else
            grep -qxF -- "$l" <<<"$expanded" || fail "scripts/test.sh does not run '$l'"
          fi
          ;;
      esac
    done <<<"${bodies[i]}"
  done
}

# Runs the lines of the blocks of one kind in one shell, in the current
# folder. $1: kind; $2: "deferred" to run only the in-build blocks, else the
# others.
make_script() {
  local kind=$1 which=$2 i l
  for i in "${!kinds[@]}"; do
    [[ ${kinds[i]} == "$kind" ]] || continue
    local deferred=no
    [[ ${flags[i]} == *" in-build "* ]] && deferred=yes
    [[ $which == deferred && $deferred == no ]] && continue
    [[ $which != deferred && $deferred == yes ]] && continue
    if [[ $kind == source ]]; then
      if [[ $deferred == yes ]]; then
        echo 'cd "$COPY/build"'
      else
        echo 'cd "$COPY"'
      fi
    fi
    local how=run
    [[ ${flags[i]} == *" window "* ]] && how=run_window
    while IFS= read -r l; do
      [[ -n $l ]] || continue
      printf '%s %q || die %q\n' "$how" "$l" "$l"
    done <<<"${bodies[i]}"
  done
}

# The helpers the generated scripts use.
runner_prelude() {
  cat <<'EOF'
set -u
log=$SCRATCH/log
: >"$log"
ports_now() { ls "$HOME/.config/pellix/ports" 2>/dev/null | sort | tr '\n' ' '; }
run() {
  local line=$1 before
  echo "\$ $line" >>"$log"
  case $line in
    "sudo cmake --install "*) line="DESTDIR=$SCRATCH/root ${line#sudo }" ;;
    "sudo apt install "*) line="apt-get install --simulate ${line#sudo apt install }" ;;
    sudo\ *) echo "no stand-in for: $line" >>"$log"; return 1 ;;
  esac
  before=$(ports_now)
  if [[ $line == *"&" ]]; then
    eval "$line" <"$SCRATCH/stdin" >>"$log" 2>&1
    # Wait for the simulator to register itself, as a person waits for it.
    for _ in $(seq 150); do [[ $(ports_now) != "$before" ]] && return 0; sleep 0.1; done
    echo "nothing appeared in the port table after: $line" >>"$log"
    return 1
  fi
  eval "$line" <"$SCRATCH/stdin" >>"$log" 2>&1
}
die() {
  echo "FAILED: $1"
  tail -n 40 "$log"
  kill $(jobs -p) 2>/dev/null
  exit 1
}
run_window() {
  local line=$1 rc
  echo "\$ $line   (a window: must still run after $WINDOW_SECONDS s)" >>"$log"
  QT_QPA_PLATFORM=offscreen timeout "$WINDOW_SECONDS" bash -c "$line" </dev/null >>"$log" 2>&1
  rc=$?
  [[ $rc == 124 ]] || { echo "ended with status $rc before the time was up" >>"$log"; return 1; }
}
EOF
}

run_generated() {
  local script=$1
  local wrapped=$SCRATCH/run.sh
  {
    runner_prelude
    # Every line must succeed; the first failure names itself.
    cat "$script"
    echo 'kill $(jobs -p) 2>/dev/null; wait; exit 0'
  } >"$wrapped"
  bash "$wrapped"
}

export SCRATCH
SCRATCH=$(mktemp -d /tmp/pellix-readme.XXXXXX)
cleanup() {
  # Scratch files of a root run may be read-only copies: make them removable.
  chmod -R u+w "$SCRATCH" 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
# A credential line for set-credential and --login (14 characters).
printf 'Admin-Pass-014\n' >"$SCRATCH/stdin"

case $mode in
  quick)
    check_quick_kinds
    # The programs under their installed names, the manual pages, a scratch
    # home folder; nothing of the user's settings.
    mkdir -p "$SCRATCH/bin" "$SCRATCH/home" "$SCRATCH/work" "$SCRATCH/man"
    ln -s "$build/shell/pellix" "$SCRATCH/bin/pellix"
    ln -s "$build/cli/pellix-cli" "$SCRATCH/bin/pellix-cli"
    ln -s "$build/sim/instrument-sim" "$SCRATCH/bin/pellix-instrument-sim"
    ln -s "$build/dist/man" "$SCRATCH/man/man1"
    for p in pellix pellix-cli pellix-instrument-sim; do
      [[ -x $SCRATCH/bin/$p ]] || fail "$p is not built in $build"
    done
    make_script sandbox normal >"$SCRATCH/script"
    (
      cd "$SCRATCH/work" || exit 1
      unset PELLIX_CONFIG_DIR PELLIX_PORT_DIR PELLIX_CREDENTIALS PELLIX_LOCK_DIR \
        XDG_CONFIG_HOME XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY
      export HOME=$SCRATCH/home PATH="$SCRATCH/bin:$PATH" MANPATH=$SCRATCH/man
      export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen WINDOW_SECONDS=10
      run_generated "$SCRATCH/script"
    ) || exit 1
    echo "readme_test: ${#kinds[@]} blocks noted; the sandbox, dialout and test-run commands work"
    ;;
  source)
    # A fresh copy: what git tracks (and new files not ignored), nothing
    # built.
    export COPY=$SCRATCH/pellix
    mkdir -p "$COPY" "$SCRATCH/root"
    if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$COPY" -xf - ||
        fail "cannot copy the source"
    else
      (cd "$src" && tar --exclude='./build*' -cf - .) | tar -C "$COPY" -xf - ||
        fail "cannot copy the source"
    fi
    [[ ! -e $COPY/build ]] || fail "the copy has a build folder already"
    {
      make_script source normal
      make_script source deferred
    } >"$SCRATCH/script"
    (
      # The compiler cache finds the objects of the test run's own build.
      export CCACHE_BASEDIR=$COPY CCACHE_NOHASHDIR=1
      export PELLIX_CONFIG_DIR=$SCRATCH/config QT_QPA_PLATFORM=offscreen WINDOW_SECONDS=45
      run_generated "$SCRATCH/script"
    ) || exit 1
    echo "readme_test: the source blocks work in a fresh copy"
    ;;
  *) fail "mode quick or source, not '$mode'" ;;
esac
