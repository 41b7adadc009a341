#!/usr/bin/env python3
"""Content columns for bench/compare.sh: how much of the original each tool's output gives back.

    content_check.py SET_DIR OUT_DIR

Reads OUT_DIR/results.tsv (written by compare.sh) and SET_DIR/expected.tsv (file, pages, original,
intact). Per output: the pages whose text (pdftotext) equals the original page's at the same place, and
whether page 1 renders like the original's page 1 (pdftoppm at 30 dpi, grey; a pixel differs when its
levels are more than 64 apart; alike when the sizes match and at most 0.05 % of the pixels differ: the
same content renders to the same pixels, while one lost line of small print is some 100 pixels).
Per output, at the document level: whether the outline titles (in order), the form fields (full names
and values), the attachments' names (qpdf --json) and the information dictionary's Title, Author,
Subject, Keywords, Creator and Producer (pdfinfo) equal the original's, where the original has them; where
it has no information at all, an output showing a title, author, subject or keywords counts as not kept.
Where expected.tsv gives an outcome (its fifth column: "encrypted" where a user password or a lost
trailer leaves no key), the driver must report that one, and a tool that claims success is wrong: the
driver saying "repaired", mutool or qpdf writing an output and exiting 0 (qpdf: or 3, its warnings).
Writes OUT_DIR/listing.tsv (no timings, so that two runs can be diffed) and prints the tables per tool
and per damage kind. JOBS (environment, default 4) sets how many checks run at once.
"""
import csv
import json
import os
import subprocess
import sys
import tempfile
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TOOLS = ("driver", "mutool", "qpdf")
DPI = "30"
LEVELS = 64
SHARE = 0.0005


def page_texts(pdf):
    """Text per page, or None when pdftotext cannot read the file."""
    try:
        run = subprocess.run(["pdftotext", "-enc", "UTF-8", str(pdf), "-"], capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None
    if run.returncode != 0 and not run.stdout:
        return None
    pages = run.stdout.split(b"\f")
    return pages[:-1] if pages and pages[-1] == b"" else pages


def page_one(pdf, scratch):
    """(width, height, grey bytes) of page 1, or None."""
    prefix = Path(tempfile.mkdtemp(dir=scratch)) / "p"
    try:
        subprocess.run(["pdftoppm", "-r", DPI, "-gray", "-f", "1", "-l", "1", "-singlefile", str(pdf), str(prefix)],
                       capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None
    image = prefix.with_suffix(".pgm")
    if not image.exists():
        return None
    data = image.read_bytes()
    # Binary PGM: "P5", width, height, maximum, one whitespace byte, then the pixels.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height]


INFO_KEYS = ("Title", "Author", "Subject", "Keywords", "Creator", "Producer")
ASPECTS = ("outlines", "fields", "attachments", "info")


def document_level(pdf):
    """{aspect: comparable value, empty when the file has none}, or None when neither qpdf nor pdfinfo
    reads the file."""
    found = {}
    try:
        run = subprocess.run(["qpdf", "--json", "--json-key=outlines", "--json-key=acroform",
                              "--json-key=attachments", str(pdf)], capture_output=True, timeout=120)
        parsed = json.loads(run.stdout) if run.returncode in (0, 3) else None
    except (subprocess.TimeoutExpired, ValueError):
        parsed = None
    if parsed is not None:
        def titles(items):
            return [t for item in items for t in [item.get("title")] + titles(item.get("kids", []))]
        found["outlines"] = titles(parsed.get("outlines", []))
        found["fields"] = sorted((f.get("fullname"), str(f.get("value"))) for f in parsed["acroform"]["fields"])
        found["attachments"] = sorted(parsed.get("attachments", {}))
    try:
        run = subprocess.run(["pdfinfo", "-enc", "UTF-8", str(pdf)], capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        run = None
    if run is not None and run.returncode == 0:
        info = {}
        for line in run.stdout.decode("utf-8", "replace").splitlines():
            key, _, value = line.partition(":")
            if key in INFO_KEYS:
                info[key] = value.strip()
        found["info"] = sorted(info.items())
    return found or None


# Information only a document's author gives; a file whose original has none must not gain any.
DESCRIPTIVE = ("Title", "Author", "Subject", "Keywords")


def kept(original, output):
    """{aspect: "yes", "no" or "-" (the original has none)}; information the original lacks (an update
    deleted it) counts "no" where the output shows a title, author, subject or keywords all the same."""
    found = {a: "-" if not (original or {}).get(a) else
             "yes" if output is not None and output.get(a) == original[a] else "no" for a in ASPECTS}
    if original is not None and "info" in original and not original["info"] and output is not None and any(
            key in DESCRIPTIVE for key, _ in output.get("info", [])):
        found["info"] = "no"
    return found


def claimed(row):
    """The tool said it gave the file back."""
    if row["tool"] == "driver":
        return row["reported"] == "repaired"
    return row["output"] != "-" and row["reported"] in ("exit-0", "exit-3" if row["tool"] == "qpdf" else "exit-0")


def differing(a, b):
    """Pixels of page 1 that differ, or None when either did not render or the sizes differ."""
    if a is None or b is None or a[:2] != b[:2]:
        return None
    return sum(1 for x, y in zip(a[2], b[2]) if abs(x - y) > LEVELS)


def main():
    set_dir, out_dir = Path(sys.argv[1]), Path(sys.argv[2])
    jobs = int(os.environ.get("JOBS", "4"))
    expected = {}
    if (set_dir / "expected.tsv").exists():
        for row in csv.reader(open(set_dir / "expected.tsv"), delimiter="\t"):
            row += ["-"] * (5 - len(row))
            expected[row[0]] = {"pages": row[1], "original": row[2], "intact": row[3], "outcome": row[4]}
    results = list(csv.DictReader(open(out_dir / "results.tsv"), delimiter="\t"))

    def original_of(name):
        known = expected.get(name, {}).get("original", "-")
        if known != "-":
            return set_dir / known
        # Sets written before the column: NAME__damage.pdf comes from originals/NAME.pdf.
        if "__" in name and expected.get(name, {}).get("pages", "?") != "-":
            guess = set_dir / "originals" / (name.split("__")[0] + ".pdf")
            return guess if guess.exists() else None
        return None

    scratch = tempfile.mkdtemp()
    originals = {original_of(r["file"]) for r in results} - {None}
    with ThreadPoolExecutor(jobs) as pool:
        reference = dict(zip(originals, pool.map(
            lambda o: (page_texts(o), page_one(o, scratch), document_level(o)), originals)))

        def check(row):
            original = original_of(row["file"])
            if original is None or not reference[original][0]:
                return "-", "-", "-", "-", kept(None, None)
            texts, image, document = reference[original]
            if row["output"] == "-":
                return 0, len(texts), "no", "-", kept(document, None)
            output = out_dir / row["output"]
            got = page_texts(output) or []
            equal = sum(1 for a, b in zip(texts, got) if a == b)
            pixels = differing(image, page_one(output, scratch))
            alike = pixels is not None and pixels <= SHARE * image[0] * image[1]
            return (equal, len(texts), "yes" if alike else "no", "-" if pixels is None else pixels,
                    kept(document, document_level(output)))

        content = list(pool.map(check, results))
    subprocess.run(["rm", "-rf", scratch])

    rows = []
    for row, (equal, total, page1, pixels, document) in zip(results, content):
        info = expected.get(row["file"], {})
        kind = row["file"][:-4].split("__", 1)[1] if "__" in row["file"] else "(whole file)"
        told = info.get("outcome", "-") != "-"
        rows.append(dict(row, equal=equal, total=total, page1=page1, pixels=pixels, kind=kind,
                         intact=info.get("intact", "-"), document=document,
                         wrong=told and claimed(row), outcome=info.get("outcome", "-")))

    with open(out_dir / "listing.tsv", "w") as listing:
        listing.write("tool\tfile\ttext-equal pages\tpage 1 alike\tpage 1 pixels differing\treported\tdamage\t"
                      + "\t".join(ASPECTS) + "\twrong claim\n")
        for r in sorted(rows, key=lambda r: (r["tool"], r["file"])):
            listing.write(f"{r['tool']}\t{r['file']}\t{r['equal']}/{r['total']}\t{r['page1']}\t{r['pixels']}\t"
                          f"{r['reported']}\t{r['intact']}\t" + "\t".join(r["document"][a] for a in ASPECTS)
                          + f"\t{'yes' if r['wrong'] else 'no'}\n")

    def lost(r):
        # Said repaired, the damage left every object that holds page content alone, yet content is gone.
        return (r["tool"] == "driver" and r["reported"] == "repaired" and r["intact"] == "intact"
                and r["total"] != "-" and (r["equal"] < r["total"] or r["page1"] != "yes"))

    def lost_beside(r):
        # The same for what the document holds beside its pages. Damage that takes the trailer away leaves
        # the information dictionary named nowhere; it counts all the same, as mutool finds it.
        return (r["tool"] == "driver" and r["reported"] == "repaired" and r["intact"] == "intact"
                and "no" in r["document"].values())

    judged = [r for r in rows if r["total"] != "-"]
    print("\ncontent (files with an original: %d; pages of those originals: %d)" % (
        len(judged) // len(TOOLS), sum(r["total"] for r in judged if r["tool"] == "driver")))
    print("%-8s %18s %18s" % ("tool", "text-equal pages", "page 1 alike"))
    for tool in TOOLS:
        mine = [r for r in judged if r["tool"] == tool]
        print("%-8s %18d %18d" % (tool, sum(r["equal"] for r in mine), sum(r["page1"] == "yes" for r in mine)))

    kinds = defaultdict(list)
    for r in rows:
        kinds[r["kind"]].append(r)
    print("\nper damage kind, driver / mutool / qpdf (pages: text-equal of the originals' pages; lost: reported "
          "repaired by the driver, damage clear of page content, content not all back)")
    head = ("kind", "files", "written", "repaired", "text-equal pages", "page 1 alike", "check clean",
            "wall (s)", "lost")
    print("%-41s %5s %11s %11s %24s %12s %11s %17s %4s" % head)
    for kind in sorted(kinds):
        per = {t: [r for r in kinds[kind] if r["tool"] == t] for t in TOOLS}
        files = len(per["driver"])

        def triple(value, fmt="%d"):
            return "/".join(fmt % value(per[t]) for t in TOOLS)

        pages = sum(r["total"] for r in per["driver"] if r["total"] != "-")
        text = triple(lambda rs: sum(r["equal"] for r in rs if r["total"] != "-")) + (" of %d" % pages)
        print("%-41s %5d %11s %11s %24s %12s %11s %17s %4d" % (
            kind, files,
            triple(lambda rs: sum(int(r["written"]) for r in rs)),
            triple(lambda rs: sum(int(r["repaired"]) for r in rs)),
            text,
            triple(lambda rs: sum(r["page1"] == "yes" for r in rs)),
            triple(lambda rs: sum(int(r["clean"]) for r in rs)),
            triple(lambda rs: sum(float(r["seconds"]) for r in rs), "%.2f"),
            sum(lost(r) for r in per["driver"])))

    print("\ndocument level per damage kind, driver / mutool / qpdf: outputs whose outline titles, form fields,"
          " attachments and information dictionary equal the original's, of the files whose original has them;"
          " wrong claims: success claimed where the file cannot be decrypted (a user password, no key); outcome:"
          " the driver reported the one outcome that is right")
    head = ("kind",) + ASPECTS + ("wrong claims", "outcome")
    print("%-41s %17s %17s %17s %17s %12s %9s" % head)
    totals = defaultdict(lambda: [0, 0, 0, 0])
    for kind in sorted(kinds):
        per = {t: [r for r in kinds[kind] if r["tool"] == t] for t in TOOLS}
        cells = []
        for aspect in ASPECTS:
            having = sum(r["document"][aspect] != "-" for r in per["driver"])
            counts = [sum(r["document"][aspect] == "yes" for r in per[t]) for t in TOOLS]
            for k, c in enumerate(counts):
                totals[aspect][k] += c
            totals[aspect][3] += having
            cells.append("/".join(map(str, counts)) + " of %d" % having if having else "-")
        wrong = [sum(r["wrong"] for r in per[t]) for t in TOOLS]
        locked = sum(r["outcome"] != "-" for r in per["driver"])
        for k, c in enumerate(wrong):
            totals["wrong claims"][k] += c
        totals["wrong claims"][3] += locked
        told = [r for r in per["driver"] if r["outcome"] != "-"]
        right = sum(r["reported"] == r["outcome"] for r in told)
        totals["outcome"][0] += right
        totals["outcome"][3] += len(told)
        if not any(c != "-" for c in cells) and not locked and not told:
            continue
        print("%-41s %17s %17s %17s %17s %12s %9s" % (
            kind, *cells, "/".join(map(str, wrong)) + " of %d" % locked if locked else "-",
            "%d of %d" % (right, len(told)) if told else "-"))
    print("%-41s %17s %17s %17s %17s %12s %9s" % (
        "(all)", *["/".join(map(str, totals[a][:3])) + " of %d" % totals[a][3] for a in ASPECTS],
        "/".join(map(str, totals["wrong claims"][:3])) + " of %d" % totals["wrong claims"][3],
        "%d of %d" % (totals["outcome"][0], totals["outcome"][3])))

    lost_rows = [r for r in rows if lost(r)]
    print("\nreported repaired by the driver with content lost on damage clear of page content: %d" % len(lost_rows))
    for r in lost_rows:
        print("  %s: text %s/%s, page 1 %s" % (r["file"], r["equal"], r["total"], r["page1"]))
    beside = [r for r in rows if lost_beside(r)]
    print("\nreported repaired by the driver with outlines, fields, attachments or information lost on damage"
          " clear of page content: %d" % len(beside))
    for r in beside:
        print("  %s: %s" % (r["file"], " ".join(a for a in ASPECTS if r["document"][a] == "no")))
    wrong_rows = [r for r in rows if r["wrong"] and r["tool"] == "driver"]
    print("\nreported repaired by the driver where the file cannot be decrypted: %d" % len(wrong_rows))
    for r in wrong_rows:
        print("  %s" % r["file"])
    print("per-file content listing: %s" % (out_dir / "listing.tsv"))


if __name__ == "__main__":
    main()
