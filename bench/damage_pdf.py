#!/usr/bin/env python3
"""Writes damaged copies of one PDF file, broken the ways files really break.

    damage_pdf.py INPUT OUTPUT_DIR NAME

Each copy is OUTPUT_DIR/NAME__<damage>.pdf; the damages that do not apply to the file (no classic
trailer, for example) are skipped. Prints the names written. Deterministic: the same input gives the
same copies.
"""
import random
import re
import sys
from pathlib import Path


def truncated(data, fraction):
    return data[: int(len(data) * fraction)]


def xref_region(data):
    """(start, end) of the last cross-reference section: a classic table up to its trailer keyword, or
    else the cross-reference stream object; None when there is neither."""
    table = data.rfind(b"\nxref")
    if table >= 0:
        trailer = data.find(b"trailer", table)
        if trailer > table:
            return table + 1, trailer
    key = max(data.rfind(b"/Type/XRef"), data.rfind(b"/Type /XRef"))
    if key < 0:
        return None
    header = re.compile(rb"(\d+)\s+\d+\s+obj")
    start = max((m.start() for m in header.finditer(data, 0, key)), default=-1)
    end = data.find(b"endobj", key)
    if start < 0 or end < 0:
        return None
    return start, end + len(b"endobj")


def xref_removed(data):
    region = xref_region(data)
    return None if region is None else data[: region[0]] + data[region[1]:]


def xref_overwritten(data, rng):
    region = xref_region(data)
    if region is None:
        return None
    start, end = region
    return data[:start] + bytes(rng.randrange(256) for _ in range(end - start)) + data[end:]


def shifted(data):
    """37 bytes inserted at a line start half way through: every later offset is off."""
    middle = data.find(b"\n", len(data) // 2)
    if middle < 0:
        return None
    return data[: middle + 1] + b"% inserted by a faulty transfer %%\n" + data[middle + 1:]


def trailer_removed(data):
    trailer = data.rfind(b"trailer")
    startxref = data.find(b"startxref", trailer)
    if trailer < 0 or startxref < 0:
        return None
    return data[:trailer] + data[startxref:]


def startxref_wrong(data):
    at = data.rfind(b"startxref")
    if at < 0:
        return None
    m = re.compile(rb"\s*(\d+)").match(data, at + len(b"startxref"))
    if not m:
        return None
    wrong = str(int(m.group(1)) // 2 + 13).encode()
    return data[: m.start(1)] + wrong + data[m.end(1):]


def junk_before(data, size, rng):
    junk = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 \n") for _ in range(size))
    return junk + data


def crlf(data):
    """Every line feed turned into CR LF, binary stream data included (a transfer in text mode)."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def flipped_in_streams(data, rng):
    spans = []
    for m in re.finditer(rb"stream\r?\n", data):
        end = data.find(b"endstream", m.end())
        if end - m.end() > 16:
            spans.append((m.end(), end))
    if not spans:
        return None
    out = bytearray(data)
    for start, end in rng.sample(spans, min(5, len(spans))):
        for _ in range(4):
            out[rng.randrange(start, end)] ^= 0xFF
    return bytes(out)


def main():
    source, out_dir, name = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    data = source.read_bytes()
    rng = random.Random(name)
    damages = {
        "cut30": truncated(data, 0.30),
        "cut60": truncated(data, 0.60),
        "cut90": truncated(data, 0.90),
        "cut-tail": data[: max(len(data) - 200, 0)],
        "xref-removed": xref_removed(data),
        "xref-overwritten": xref_overwritten(data, rng),
        "shifted": shifted(data),
        "trailer-removed": trailer_removed(data),
        "startxref-wrong": startxref_wrong(data),
        "junk-short": junk_before(data, 24, rng),
        "junk-long": junk_before(data, 1500, rng),
        "crlf": crlf(data),
        "flipped": flipped_in_streams(data, rng),
    }
    for damage, damaged in damages.items():
        if damaged is None or damaged == data:
            continue
        target = out_dir / f"{name}__{damage}.pdf"
        target.write_bytes(damaged)
        print(target.name)


if __name__ == "__main__":
    main()
