#!/usr/bin/env python3
"""Captures replies of a recorder (or instrument-sim) on a serial device:
the status reply, the history information reply and history block 0.

    capture_replies.py DEVICE PREFIX   (writes PREFIX-status, -info, -block0)
"""
import os
import select
import sys
import time
import tty

dev = os.path.realpath(sys.argv[1]); out = sys.argv[2]
fd = os.open(dev, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
def xact(req):
    os.write(fd, bytes(req)); time.sleep(0.4)
    data = b""
    while True:
        try:
            r, _, _ = select.select([fd], [], [], 0.2)
            if not r: break
            data += os.read(fd, 4096)
        except OSError: break
    return data
def req(addr, cmd, payload=b""):
    b = bytearray([0x55, 0xAA, addr, cmd]) + (len(payload) + 2).to_bytes(2, "little") + payload
    b.append((sum(b) - 0x55) & 0xFF); b.append(0xCC); return b
st = xact(req(0, 1)); open(out + "-status", "wb").write(st)
info = xact(req(1, 0x11)); open(out + "-info", "wb").write(info)
blk = xact(req(1, 0x12, b"\x00\x00")); open(out + "-block0", "wb").write(blk)
print(len(st), len(info), len(blk))
