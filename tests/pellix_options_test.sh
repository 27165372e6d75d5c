#!/usr/bin/env bash
# pellix --help and --version print and end at once, without a window or a
# display; every option --help lists is in the manual page.
#   pellix_options_test.sh PELLIX PELLIX.1 VERSION
set -uo pipefail
pellix=$1
page=$2
version=$3
failed=0
problem() {
  echo "FAIL: $*"
  failed=1
}

# No display at all: a window would fail to open (or hang), an answer does not.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$pellix" "$@"; }

out=$(run --help 2>&1)
rc=$?
[[ $rc == 0 ]] || problem "pellix --help ended with $rc: $out"
[[ $out == "用法: pellix"* ]] || problem "pellix --help does not begin with its usage: $out"
[[ $out == *--print* && $out == *--version* ]] || problem "pellix --help lacks options: $out"
out=$(run -h 2>&1) || problem "pellix -h failed: $out"
[[ $out == "用法: pellix"* ]] || problem "pellix -h is no help: $out"
out=$(run --version 2>&1)
rc=$?
[[ $rc == 0 && $out == "pellix $version" ]] || problem "pellix --version: $rc '$out'"
# Anywhere on the line, also after a file name.
out=$(run some.Pellixx --version 2>&1)
[[ $? == 0 && $out == "pellix $version" ]] || problem "pellix FILE --version: '$out'"

# The manual page, as man shows it, names every option of --help.
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" 2>/dev/null)
for option in $(run --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  [[ $text == *"$option"* ]] || problem "man pellix does not document $option"
done

[[ $failed == 0 ]] && echo "pellix_command_line: all cases pass"
exit $failed
