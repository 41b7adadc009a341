#!/usr/bin/env python3
"""Compares the outputs of two bench/compare.sh runs byte for byte.

    diff_outputs.py BEFORE_OUT AFTER_OUT [TOOL]

BEFORE_OUT and AFTER_OUT are compare.sh's OUT folders; TOOL (default driver) is the subfolder compared.
Per file prints one of: same, same-but-date (the repair stamps /ModDate and the XMP modify date with
the time of the run; those bytes are masked), differ, only-before, only-after; then the count of each.
"""
import re
import sys
from collections import Counter
from pathlib import Path

# The time of the run, in the information dictionary and in XMP metadata written uncompressed.
STAMPS = re.compile(rb"(/ModDate\s*\(D:|<xmp:ModifyDate>|<xmp:MetadataDate>)([0-9T:.+-]*)")


def masked(data):
    return STAMPS.sub(lambda m: m.group(1) + b"0" * len(m.group(2)), data)


def main():
    before, after = Path(sys.argv[1]), Path(sys.argv[2])
    tool = sys.argv[3] if len(sys.argv) > 3 else "driver"
    names = sorted({p.name for p in (before / tool).iterdir()} | {p.name for p in (after / tool).iterdir()})
    counts = Counter()
    for name in names:
        a, b = before / tool / name, after / tool / name
        if not b.exists():
            verdict = "only-before"
        elif not a.exists():
            verdict = "only-after"
        else:
            x, y = a.read_bytes(), b.read_bytes()
            verdict = "same" if x == y else "same-but-date" if masked(x) == masked(y) else "differ"
        counts[verdict] += 1
        print(f"{verdict}\t{name}")
    print(", ".join(f"{n} {v}" for v, n in sorted(counts.items())), file=sys.stderr)


if __name__ == "__main__":
    main()
