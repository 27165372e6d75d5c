#!/usr/bin/env python3
"""Writes the crafted seeds of fuzz/corpus/: record files of both layouts
with long, UTF-16 and odd texts, status and history replies in both forms,
CSV files, and the inputs of faults found by fuzzing (kept so that every
run and the test run's corpus replay go through them again).

Files made by the simulator and pellix-cli (downloads, exports) are added
next to these by hand; docs/RELIABILITY.md says how.

    python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def gbk(s):
    return s.encode("gbk")


# ---- record files ------------------------------------------------------------

def text(b, wide=False):
    if wide:
        units = b.decode("gbk").encode("utf-16-le")
        n = len(units) // 2
        return b"\xff" + struct.pack("<H", 0xFFFE) + length_prefix(n) + units
    return length_prefix(len(b)) + b


def length_prefix(n):
    if n < 255:
        return bytes([n])
    if n < 0xFFFE:
        return b"\xff" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<HI", 0xFFFF, n)


def record_file(layout_xx=True, channels=2, n=3, sw=0x8C, has_times=1, start=b"2024-03-05 14:07:09",
                user=None, title=None, wide=False, interval=60, overflow=0, record_count=None,
                capacity=32000, times=None, tail=True, values=None):
    i32 = lambda v: struct.pack("<i", v)
    f32 = lambda v: struct.pack("<f", v)
    out = bytes(13) + b"\x01"
    out += b"\x07" + i32(channels) + i32(overflow) + i32(0x13) + i32(1) + i32(interval)
    out += text(user if user is not None else gbk("张三"), wide)
    out += i32(n if record_count is None else record_count) + i32(0) + i32(sw) + i32(1)
    out += text(start) + i32(1) + i32(4) + i32(3)
    out += text(gbk("22天05小时00分00秒")) + text(b"2024-01-01 00:00:00") + text(b"2024-12-31 23:59:59")
    out += text(title if title is not None else gbk("冷库一号"), wide)
    out += i32(capacity) + i32(0)
    if layout_xx:
        out += i32(2)
    model, serial = b"PX-2000\0\0\0", b"SN00012345"
    for a, b in zip(model, serial):
        out += bytes([a, b])
    for c in range(8 if layout_xx else channels):
        out += i32(1 + c % 2) + i32(1 + c % 2) + f32(85.0) + f32(-40.0) + i32(2) + f32(-20.0) + f32(60.0) + i32(c % 2)
    out += i32(n)
    for c in range(channels):
        for k in range(n):
            out += f32(values[k] if values else k + c / 10)
        out += f32(1.5) + f32(0.0) + f32(float(n))
    if tail:
        out += i32(17) + i32(0) + i32(has_times)
        if has_times:
            for k in range(n):
                t = times[k] if times else b"2024-03-05 14:%02d:09" % (8 + k % 50)
                out += text(t)
    return out


def seed_record_files():
    xx, x = b"\x01", b"\x00"  # first byte: the layout the path would choose
    put("record_file", "pellixx-2ch-times", xx + record_file())
    put("record_file", "pellixx-8ch-derived", xx + record_file(channels=8, n=6, has_times=0))
    put("record_file", "pellix-2ch-times", x + record_file(layout_xx=False))
    put("record_file", "pellix-1ch-old-version", x + record_file(layout_xx=False, channels=1, sw=0x21, tail=False))
    put("record_file", "pellixx-long-texts", xx + record_file(user=gbk("长") * 200, title=b"T" * 300))
    put("record_file", "pellixx-utf16-texts", xx + record_file(user=gbk("用户名"), title=gbk("标题"), wide=True))
    put("record_file", "pellixx-odd-times", xx + record_file(n=4, times=[b"", b"x" * 300, gbk("时间"), b"2024-03-05 14:08:09"]))
    put("record_file", "pellixx-overflow", xx + record_file(has_times=0, overflow=2, record_count=70000, capacity=32000))
    put("record_file", "pellix-markers", x + record_file(layout_xx=False, values=[-3456.7, -2345.6, 1e30]))
    # A tiny file declaring 0 channels and 200000 records with derived times.
    put("record_file", "tiny-many-records", xx + record_file(channels=0, n=200000, has_times=0))
    # Found by fuzzing: a document with channels but no record, saved again.
    put("record_file", "fault-no-records-two-channels", xx + record_file(channels=2, n=0))
    # Found by fuzzing: start times and counters that overflowed the time
    # arithmetic.
    put("record_file", "fault-start-time-int-min",
        xx + record_file(n=2, has_times=0, start=b"-2147483648-1-1 0:0:0"))
    put("record_file", "fault-counters-int-limits",
        xx + record_file(n=2, has_times=0, overflow=1, record_count=-0x80000000, capacity=0x7FFFFFFF,
                         interval=0x7FFFFFFF))


# ---- status replies ----------------------------------------------------------

def checksum(b):
    return sum(b) & 0xFF


def status_reply(flags=4, channels=2, second_form=False, capacity=1000, record_count=400,
                 overflow=0, interval=60, count_byte=None, extra_channels=0):
    long_name = flags in (2, 6)
    U = 80 if long_name else 60
    ch = channels + extra_channels
    n = U + 69 + 12 * ch + 2
    r = bytearray(n)
    r[0:3] = b"\xbb\x01\x01"
    r[3:5] = struct.pack("<H", n - 5)
    r[5:9] = struct.pack("<I", record_count & 0xFFFFFFFF)
    r[13], r[14], r[15] = overflow, 1, 3
    r[16:22] = bytes([0x24, 0x03, 0x05, 0x14, 0x07, 0x09])
    r[27] = flags
    r[32:36] = struct.pack("<I", interval & 0xFFFFFFFF)
    r[36:40] = bytes([1, 4, 1, 7])
    r[40:44] = gbk("用户")
    r[U:U + 5] = b"Title"
    r[U + 20:U + 30] = b"PX-2000ABC"
    r[U + 30:U + 40] = b"SN12345678"
    r[U + 52:U + 56] = struct.pack("<I", capacity & 0xFFFFFFFF)
    r[U + 56], r[U + 57], r[U + 58], r[U + 60], r[U + 64] = 0x21, 0x8C, 1, 2, 17
    r[U + 68] = count_byte if count_byte is not None else int(str(channels), 16)
    for i in range(ch):
        r[U + 69 + 12 * i:U + 81 + 12 * i] = bytes([0x64, 0x80, 0x2C, 0x01, 0x01, 0x00, 0x00, 0xE8, 0x03, 0x01, 0x01, 0x02])
    if second_form:
        # Checksum and 0xDD one byte early, then one more byte.
        body = bytearray(r[:-2])
        body[3:5] = struct.pack("<H", len(body) + 3 - 5)
        r = body + bytes([checksum(body), 0xDD, 0x00])
    else:
        r[-2] = checksum(r[:-2])
        r[-1] = 0xDD
    return bytes(r)


def seed_status():
    put("status_reply", "short-name-2ch", status_reply())
    put("status_reply", "long-name-8ch", status_reply(flags=6, channels=8))
    put("status_reply", "second-form", status_reply(second_form=True))
    put("status_reply", "count-above-8", status_reply(channels=8, count_byte=0x10, extra_channels=2))
    put("status_reply", "count-past-reply", status_reply(channels=1, count_byte=0x08))
    # Found by fuzzing: the remaining time overflowed 64 bits.
    put("status_reply", "fault-remaining-time-overflow",
        status_reply(capacity=0x7FFFFFFF, interval=0x7FFFFFFF, overflow=255, record_count=0))
    for name in os.listdir(os.path.join(HERE, "corpus", "status_reply")):
        with open(os.path.join(HERE, "corpus", "status_reply", name), "rb") as f:
            put("reply_checks", "status-" + name, b"\x01" + f.read())
    ack = bytearray(b"\xbb\x01\x02\x03\x00\x01")
    ack += bytes([checksum(ack), 0xDD])
    put("reply_checks", "ack-stop", b"\x02" + bytes(ack))


# ---- history download ---------------------------------------------------------

def info_reply(blocks, size, count):
    r = bytearray(20)
    r[0], r[1], r[2], r[3] = 0xBB, 1, 0x11, 0x0F
    r[5:7] = struct.pack("<H", blocks)
    r[11] = size
    r[14:18] = struct.pack("<I", count & 0xFFFFFFFF)
    r[18] = checksum(r[:18])
    r[19] = 0xDD
    return bytes(r) + b"\x00"  # room for the 21st byte


def block_reply(records):
    payload = b"".join(records)
    r = bytearray(b"\xbb\x01\x12") + struct.pack("<H", len(payload) + 4) + b"\x00\x00" + payload
    r += bytes([checksum(r), 0xDD])
    return bytes(r)


def history(channels, stamped, start_bcd, overflow, capacity, interval, info, blocks, form21=False):
    flags = (1 if stamped else 0) | 0x04  # bit 0: time stamps; the bits above pick decimals codes
    head = bytes([channels, flags]) + bytes(start_bcd) + bytes([overflow])
    head += struct.pack("<I", capacity & 0xFFFFFFFF) + struct.pack("<I", interval & 0xFFFFFFFF)
    head += bytes([1 if form21 else 0])
    out = head + info
    for b in blocks:
        out += struct.pack("<H", len(b)) + b
    return out


def seed_history():
    start = [0x24, 0x03, 0x05, 0x14, 0x07, 0x09]
    recs = [struct.pack("<hh", 215 + k, 550) for k in range(40)]
    put("history_download", "2ch-derived",
        history(2, False, start, 0, 32000, 60, info_reply(2, 4, 80), [block_reply(recs), block_reply(recs)]))
    stamped = [bytes([0x24, 0x03, 0x15, 0x08, 0x30, k]) + b"\xfd\xff\xfe\xff" for k in range(10)]
    put("history_download", "2ch-stamped-markers",
        history(2, True, start, 0, 32000, 60, info_reply(1, 10, 10), [block_reply(stamped)], True))
    put("history_download", "8ch-overflow",
        history(8, False, start, 1, 1000, 60, info_reply(1, 16, 1500), [block_reply([bytes(range(16))] * 30)]))
    # Found by fuzzing: 0x80000000 records announced, capacity 0x7FFFFFFF,
    # one overflow: the time arithmetic overflowed.
    put("history_download", "fault-counters-int-limits",
        history(1, False, start, 1, 0x7FFFFFFF, 0x7FFFFFFF, info_reply(1, 2, 0x80000000), [block_reply([b"\x01\x00"] * 3)]))


# ---- CSV ---------------------------------------------------------------------

def csv(start, rows, admin=True, channels=2):
    lines = ["用户名:,张三", "标题:,冷库一号", "记录次数:,3", "记录容量:,32000", "启动时间:," + start,
             "启动方式:,立即启动", "停止方式:,手动停止", "记录间隔:,1分钟", "型号:,PX-2000", "序列号:,SN00012345",
             "开启通道数:,%d" % channels,
             ",".join("通道%d下限:,-20.0,通道%d上限:,60.0" % (c + 1, c + 1) for c in range(channels)),
             ("序号,记录时间" if admin else "序号,记录日期,记录间隔") + "".join(",通道%d (温度 ℃)" % (c + 1) for c in range(channels))]
    return gbk("\r\n".join(lines + rows))


def seed_csv():
    # First byte: channels (low bits, % 9), record times (0x10), overflow
    # (0x20), ".Pellixx" copy (0x40).
    rows = ["%d,2024-03-05 14:%02d:09,%s,%s" % (k + 1, 8 + k, v, w)
            for k, (v, w) in enumerate([("21.5", "55.0"), ("NULL", "30FF"), ("-3.25", "abc")])]
    put("csv_import", "admin-2ch-times", b"\x52" + csv("2024-03-05 14:07:09", rows))
    split = [r.replace(" ", ",", 1) for r in rows]
    put("csv_import", "user-2ch-derived", b"\x02" + csv("2024-03-05 14:07:09", split, admin=False))
    put("csv_import", "8ch-long-lines", b"\x58" + csv("2024-03-05 14:07:09", ["1,2024-03-05 14:08:09" + ",1.5" * 8] * 3, channels=8))
    # Found by fuzzing: header only, then the copy saved again.
    put("csv_import", "fault-header-only", b"\x42" + csv("2024-03-05 14:07:09", []))
    # Found by fuzzing: a start time that overflowed the time arithmetic,
    # and one without seconds that gave every record the year 2000.
    put("csv_import", "fault-start-time-int-min", b"\x02" + csv("-2147483648-1-1 0:0:0", rows))
    put("csv_import", "fault-start-time-no-seconds", b"\x02" + csv("2024/3/5 14:07", rows))


# ---- code page 936 -----------------------------------------------------------

def seed_cp936():
    put("cp936", "gbk-text", gbk("温度℃ 湿度%RH 冷库一号"))
    put("cp936", "invalid-bytes", b"\x80\xff\x81\x20\xfe" + gbk("张") + b"\xa1")
    put("cp936", "utf8-escapes", "\uf780\uf7ff用户".encode("utf-8"))
    put("cp936", "utf16-surrogates", b"\x3d\xd8\x00\xde\x00\xd8A\x00")


if __name__ == "__main__":
    seed_record_files()
    seed_status()
    seed_history()
    seed_csv()
    seed_cp936()
