#!/usr/bin/env python3
"""Compares the outputs of two bench/compare.sh runs byte for byte.

    diff_outputs.py BEFORE_OUT AFTER_OUT [TOOL]

BEFORE_OUT and AFTER_OUT are compare.sh's OUT folders; TOOL (default driver) is the subfolder compared.
Per file prints one of: same, same-but-date (the repair stamps /ModDate and the XMP modify date with
the time of the run; those bytes are masked), differ, only-before, only-after; then the count of each.
Where both folders hold listing.tsv (bench/content_check.py), then prints per damage kind the tool's
figures before -> after (text-equal pages, page 1 alike, outlines, fields, attachments and information
kept, wrong claims), the files that got worse, and the kinds that lose on any figure.
"""
import csv
import re
import sys
from collections import Counter, defaultdict
from pathlib import Path

# The time of the run, in the information dictionary and in XMP metadata written uncompressed.
# The XMP element may carry namespace attributes ("<xmp:ModifyDate xmlns:xmp=...>").
STAMPS = re.compile(rb"(/ModDate\s*\(D:|<xmp:(?:ModifyDate|MetadataDate)(?:\s[^>]*)?>)([0-9T:.+-]*)")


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
    if (before / "listing.tsv").exists() and (after / "listing.tsv").exists():
        per_kind(listing(before / "listing.tsv", tool), listing(after / "listing.tsv", tool))


FIGURES = ("text", "page 1", "outlines", "fields", "attachments", "info", "wrong claims")


def listing(path, tool):
    """{file: {figure: number}} of one tool; a figure whose column the listing lacks (written before it
    existed) counts as 0."""
    found = {}
    for row in csv.DictReader(open(path), delimiter="\t"):
        if row["tool"] != tool:
            continue
        text = row["text-equal pages"].split("/")[0]
        found[row["file"]] = {
            "text": int(text) if text.isdigit() else 0,
            "page 1": int(row["page 1 alike"] == "yes"),
            **{a: int(row.get(a) == "yes") for a in ("outlines", "fields", "attachments", "info")},
            # Lower is better: kept negative so that every figure is "more is better".
            "wrong claims": -int(row.get("wrong claim") == "yes"),
        }
    return found


def kind_of(name):
    return name[:-4].split("__", 1)[1] if "__" in name else "(whole file)"


def per_kind(before, after):
    kinds, worse = defaultdict(lambda: [Counter(), Counter(), 0]), []
    for name in sorted(set(before) & set(after)):
        k = kinds[kind_of(name)]
        k[0].update(before[name])
        k[1].update(after[name])
        k[2] += 1
        lost = [f for f in FIGURES if after[name][f] < before[name][f]]
        if lost:
            worse.append((name, lost))
    print("\nper damage kind, before -> after (wrong claims counted negative; only kinds that changed):")
    losing = []
    for kind in sorted(kinds):
        b, a, files = kinds[kind]
        changed = [f"{f} {b[f]}->{a[f]}" for f in FIGURES if a[f] != b[f]]
        if changed:
            print(f"  {kind} ({files} files): " + ", ".join(changed))
        if any(a[f] < b[f] for f in FIGURES):
            losing.append(kind)
    print(f"\nfiles worse after on some figure: {len(worse)}")
    for name, lost in worse:
        print(f"  {name}: {', '.join(lost)}")
    print(f"kinds that lose on some figure: {len(losing)}" + (" (" + ", ".join(losing) + ")" if losing else ""))


if __name__ == "__main__":
    main()
