#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against a
# simulated instrument: instrument-sim registers itself as a COM port in a
# private port table and the program finds it by itself.
#   scripts/run.sh            the desktop program (needs a display)
#   scripts/run.sh --cli      only `pellix-cli status` against the simulator
# Extra arguments after -- go to instrument-sim (see instrument-sim --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
mode=gui
if [ "${1:-}" = "--cli" ]; then mode=cli; shift; fi
[ "${1:-}" = "--" ] && shift
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLIX_GUI=ON >/dev/null
targets=(instrument-sim pellix-cli)
[ "$mode" = gui ] && targets+=(pellix)
cmake --build build -j"$(nproc)" --target "${targets[@]}"

export PELLIX_PORT_DIR
PELLIX_PORT_DIR=$(mktemp -d /tmp/pellix-ports.XXXXXX)
simlog=$(mktemp /tmp/pellix-sim.XXXXXX)
build/sim/instrument-sim --port 3 --channels 3 --records 2000 --link-type 2 \
  --user-name 测试用户 --title 仓库A "$@" >"$simlog" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$PELLIX_PORT_DIR" "$simlog"' EXIT
for _ in $(seq 50); do grep -q '^ready' "$simlog" && break; sleep 0.1; done
echo "simulated instrument: $(head -n1 "$simlog")"

if [ "$mode" = cli ]; then
  build/cli/pellix-cli --wait 200 status
else
  build/shell/pellix
fi
