#!/usr/bin/env bash
# Adds seeds made by the simulator and pellix-cli to fuzz/corpus/: record
# files downloaded with `pellix-cli download`, their CSV exports, and
# replies captured from instrument-sim (both reply forms). Needs the plain
# build in build/ (instrument-sim, pellix-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
S=$(mktemp -d)
trap 'rm -rf "$S"' EXIT
mkdir -p "$S/ports" "$S/cfg"
export PELLIX_PORT_DIR=$S/ports PELLIX_CONFIG_DIR=$S/cfg
corpus=fuzz/corpus

# NAME, CSV-target selector byte, then the simulator's options.
make_one() {
  local name=$1 selector=$2
  shift 2
  build/sim/instrument-sim --port 9 "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 1
  python3 fuzz/capture_replies.py "$S/ports/COM9" "$S/$name"
  build/cli/pellix-cli --port 9 --wait 300 download -o "$S/$name" >/dev/null
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  build/cli/pellix-cli export "$S/$name.Pellixx" -o "$S/$name.csv" >/dev/null
  { printf '\x01'; cat "$S/$name.Pellixx"; } >"$corpus/record_file/$name"
  { printf "\\x$selector"; cat "$S/$name.csv"; } >"$corpus/csv_import/$name"
  cp "$S/$name-status" "$corpus/status_reply/$name"
  { printf '\x01'; cat "$S/$name-status"; } >"$corpus/reply_checks/$name-status"
  { printf '\x11'; cat "$S/$name-info"; } >"$corpus/reply_checks/$name-info"
  { printf '\x12'; cat "$S/$name-block0"; } >"$corpus/reply_checks/$name-block0"
}

make_one sim-2ch 42 --records 60
make_one sim-8ch-stamped-long-second 58 --records 40 --channels 8 --time-stamps --long-name \
  --title 冷库二号 --user-name 测试用户名称很长的名字 --fault second-form:all
make_one sim-1ch-overflow 61 --records 1500 --capacity 50 --overflow 3 --channels 1 --interval 600

# The download's own input: record fields, the information reply (padded to
# 21 bytes) and block 0 with its length, as fuzz_history_download reads them.
python3 - "$S" "$corpus/history_download" <<'PY'
import struct, sys
s, out = sys.argv[1], sys.argv[2]
cases = {"sim-2ch": (2, 0, 0, 32000, 60, 0), "sim-8ch-stamped-long-second": (8, 1, 0, 32000, 60, 1),
         "sim-1ch-overflow": (1, 0, 3, 50, 600, 0)}
for name, (channels, stamped, overflow, capacity, interval, form21) in cases.items():
    info = open(f"{s}/{name}-info", "rb").read()
    block = open(f"{s}/{name}-block0", "rb").read()
    head = bytes([channels, stamped | 0x04, 0x24, 0x03, 0x05, 0x14, 0x07, 0x09, overflow])
    head += struct.pack("<II", capacity, interval) + bytes([form21])
    data = head + info.ljust(21, b"\0") + struct.pack("<H", len(block)) + block
    open(f"{out}/{name}", "wb").write(data)
PY
