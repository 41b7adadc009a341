#!/usr/bin/env python3
"""Writes damaged copies of one PDF file, broken the ways files really break.

    damage_pdf.py INPUT OUTPUT_DIR NAME [DAMAGE...]

Each copy is OUTPUT_DIR/NAME__<damage>.pdf; the damages that do not apply to the file (no classic
trailer, for example) are skipped; given DAMAGE names, only those are written. Prints one line per copy:
its name, then "intact" when every object of the original that can hold page content (all but the
catalog and cross-reference streams) is still there byte for byte, else "touched". Deterministic: the
same input gives the same copies.
"""
import random
import re
import sys
import zlib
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


# ---- reading just enough of an intact original ----

HEADER = re.compile(rb"(?<![0-9])(\d+)\s+(\d+)\s+obj\b")
REF = rb"(\d+)\s+\d+\s+R"


def top_level(data):
    """{number: (header start, body start, endobj end)}; a later definition wins."""
    found = {}
    for m in HEADER.finditer(data):
        end = data.find(b"endobj", m.end())
        if end >= 0:
            found[int(m.group(1))] = (m.start(), m.end(), end + len(b"endobj"))
    return found


def stream_data(data, body_start):
    """The decoded data of the stream whose dictionary starts at body_start (Flate or none)."""
    m = re.compile(rb"stream\r?\n").search(data, body_start)
    if not m:
        return None
    head = data[body_start:m.start()]
    if b"/FlateDecode" in head:
        try:
            return zlib.decompressobj().decompress(data[m.end():])
        except zlib.error:
            return None
    end = data.find(b"endstream", m.end())
    return data[m.end():end] if end >= 0 else None


def object_bodies(data):
    """{number: body} of every object, those inside object streams too."""
    spans = top_level(data)
    bodies = {}
    for number, (_, start, end) in spans.items():
        body = data[start:end - len(b"endobj")]
        if re.search(rb"/Type\s*/ObjStm", body[:body.find(b"stream") if b"stream" in body else None]):
            inner = stream_data(data, start)
            first = re.search(rb"/First\s+(\d+)", body)
            if inner is None or not first:
                continue
            first = int(first.group(1))
            pairs = [int(x) for x in inner[:first].split()]
            offsets = [(pairs[i], pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)]
            for k, (n, off) in enumerate(offsets):
                stop = offsets[k + 1][1] if k + 1 < len(offsets) else len(inner) - first
                bodies.setdefault(n, inner[first + off:first + stop])
        else:
            bodies[number] = body
    return bodies


def last_trailer(data):
    """The dictionary the last startxref points at: a classic trailer or a cross-reference stream's."""
    at = data.rfind(b"startxref")
    m = re.compile(rb"\s*(\d+)").match(data, at + len(b"startxref")) if at >= 0 else None
    if not m:
        return None, None
    offset = int(m.group(1))
    if data.startswith(b"xref", offset):
        trailer = data.find(b"trailer", offset)
        return (offset, data[trailer:data.find(b"startxref", trailer)]) if trailer >= 0 else (None, None)
    end = data.find(b"stream", offset)
    return (offset, data[offset:end]) if end >= 0 else (None, None)


def ref_in(body, key):
    m = re.search(rb"/" + key + rb"\s+" + REF, body or b"")
    return int(m.group(1)) if m else None


def first_page_contents(data):
    """(header start, body start, endobj end) of the first page's first content stream, or None."""
    bodies = object_bodies(data)
    _, trailer = last_trailer(data)
    node = ref_in(bodies.get(ref_in(trailer, b"Root")), b"Pages")
    for _ in range(64):
        body = bodies.get(node)
        if body is None:
            return None
        kids = re.search(rb"/Kids\s*\[\s*" + REF, body)
        if re.search(rb"/Type\s*/Pages", body) and kids:
            node = int(kids.group(1))
            continue
        contents = re.search(rb"/Contents\s*\[?\s*" + REF, body)
        return top_level(data).get(int(contents.group(1))) if contents else None
    return None


def changed_regions(original, damaged):
    """[(start, end)] of the original that differ: byte runs when the lengths match, else the one
    region left between the common prefix and suffix (start == end for a pure insertion)."""
    if len(original) == len(damaged):
        regions, chunk = [], 4096
        for base in range(0, len(original), chunk):
            a, b = original[base:base + chunk], damaged[base:base + chunk]
            if a != b:
                for i in (i for i in range(len(a)) if a[i] != b[i]):
                    if regions and regions[-1][1] == base + i:
                        regions[-1][1] += 1
                    else:
                        regions.append([base + i, base + i + 1])
        return regions
    n = min(len(original), len(damaged))
    prefix, step = 0, 1 << 16
    while step:
        while prefix + step <= n and original[prefix:prefix + step] == damaged[prefix:prefix + step]:
            prefix += step
        step >>= 1
    suffix, step, limit = 0, 1 << 16, n - prefix
    while step:
        while suffix + step <= limit and original[len(original) - suffix - step:len(original) - suffix] == \
                damaged[len(damaged) - suffix - step:len(damaged) - suffix]:
            suffix += step
        step >>= 1
    return [[prefix, len(original) - suffix]]


def intact(original, damaged):
    """True when no changed region overlaps an object that can hold page content (all but the catalog
    and cross-reference streams). Conservative where the lengths differ: the changes count as one."""
    regions = changed_regions(original, damaged)
    for header, body, stop in top_level(original).values():
        for start, end in regions:
            # An insertion (start == end) touches the object it lands inside.
            if (header < end and start < stop) if start < end else header < start < stop:
                head = original[body:original.find(b"stream", body, stop) if b"stream" in original[body:stop] else stop]
                if not re.search(rb"/Type\s*/(XRef|Catalog)", head):
                    return False
    return True


# ---- the damages added for content checks ----

def table_rows(data):
    """(entries, table start): the 'n' entries of the last classic cross-reference table, or None."""
    region = xref_region(data)
    if region is None or not data.startswith(b"xref", region[0]):
        return None
    rows = list(re.finditer(rb"(\d{10}) (\d{5}) n", data[region[0]:region[1]]))
    return (rows, region[0]) if rows else None


def xref_digits(data, rng):
    """One digit changed in the offsets of a few entries, as a bad sector or a careless edit does."""
    found = table_rows(data)
    if found is None:
        return None
    rows, base = found
    out = bytearray(data)
    for m in rng.sample(rows, min(6, len(rows))):
        at = base + m.start(1) + rng.randrange(4, 10)
        out[at] = ord(str((int(chr(out[at])) + rng.randrange(1, 10)) % 10))
    return bytes(out)


def xref_flipped(data, rng):
    """Bytes of a few entries inverted, type letters and line ends included."""
    found = table_rows(data)
    if found is None:
        return None
    rows, base = found
    out = bytearray(data)
    for m in rng.sample(rows, min(6, len(rows))):
        for _ in range(2):
            out[base + m.start() + rng.randrange(0, 20)] ^= 0xFF
    return bytes(out)


def in_first_contents(data, change):
    """change(dictionary, stream keyword onward) applied to the first page's content stream."""
    span = first_page_contents(data)
    if span is None:
        return None
    _, body, stop = span
    keyword = data.find(b"stream", body, stop)
    if keyword < 0:
        return None
    changed = change(data[body:keyword], data[keyword:stop])
    return None if changed is None else data[:body] + changed + data[stop:]


def length_changed(replacement):
    """The /Length entry of the first page's content stream: replaced (padded with spaces so that no
    offset moves), left out (None) or with its key misspelled (b"Q")."""
    def change(head, rest):
        m = re.search(rb"/Length\s*(" + REF + rb"|\d+)", head)
        if not m:
            return None
        entry = head[m.start():m.end()]
        if replacement is None:
            new = b" " * len(entry)
        elif replacement == b"Q":
            new = b"/Q" + entry[2:]
        else:
            new = replacement.ljust(len(entry))
        return head[:m.start()] + new + head[m.end():] + rest
    return change


def endstream_changed(word):
    def change(head, rest):
        at = rest.rfind(b"endstream")
        return None if at < 0 else head + rest[:at] + word + rest[at + len(b"endstream"):]
    return change


def objstm_type_damaged(data):
    m = re.search(rb"/Type\s*/ObjStm", data)
    return None if not m else data[:m.end() - 3] + b"Xtm" + data[m.end():]


def appended_update(data, objects, prev):
    """An incremental update defining objects ({number: body}), in the same kind of cross-reference
    section as the file's last one, with /Prev given."""
    offset, trailer = last_trailer(data)
    size = re.search(rb"/Size\s+(\d+)", trailer or b"")
    root = re.search(rb"/Root\s+" + REF, trailer or b"")
    if not size or not root:
        return None
    size = int(size.group(1))
    tail = b"" if data.endswith(b"\n") else b"\n"
    out = bytearray(data + tail)
    where = {}
    for number, body in sorted(objects.items()):
        where[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.strip())
    size = max(size, max(objects) + 1)
    ident = re.search(rb"/ID\s*\[[^\]]*\]", trailer)
    extra = (b" " + ident.group(0)) if ident else b""
    keys = b"/Root %s 0 R /Prev %d%s" % (root.group(1), prev, extra)
    if data.startswith(b"xref", offset):
        xref = len(out)
        out += b"xref\n"
        for number, at in sorted(where.items()):
            out += b"%d 1\n%010d 00000 n \n" % (number, at)
        out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, keys, xref)
    else:
        xref = len(out)
        where[size] = xref
        size += 1
        rows = b"".join(b"\x01" + at.to_bytes(4, "big") + b"\x00\x00" for _, at in sorted(where.items()))
        index = b" ".join(b"%d 1" % n for n in sorted(where))
        out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] %s /Length %d >>\nstream\n" % (
            size - 1, size, index, keys, len(rows))
        out += rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def prev_wrong(data):
    """An update adding an information dictionary whose /Prev points into the middle of the file."""
    offset, trailer = last_trailer(data)
    size = re.search(rb"/Size\s+(\d+)", trailer or b"")
    if offset is None or not size:
        return None
    return appended_update(data, {int(size.group(1)): b"<< /Producer (an editor) >>"}, offset // 2 + 13)


def count_huge(data):
    """The root page node redefined by an update with /Count 9999999999."""
    offset, trailer = last_trailer(data)
    bodies = object_bodies(data)
    pages = ref_in(bodies.get(ref_in(trailer, b"Root")), b"Pages")
    body = bodies.get(pages)
    if offset is None or body is None or not re.search(rb"/Count\s+\d+", body):
        return None
    return appended_update(data, {pages: re.sub(rb"/Count\s+\d+", b"/Count 9999999999", body, count=1)}, offset)


def catalog_object_0(data):
    """The catalog written as object 0 (its header and the trailer's /Root), same length."""
    _, trailer = last_trailer(data)
    root = ref_in(trailer, b"Root")
    span = top_level(data).get(root)
    if span is None or not data.startswith(b"xref", last_trailer(data)[0] or 0):
        return None
    header, body, _ = span
    old = data[header:body]
    new = re.sub(rb"^\d+", b"0", old).rjust(len(old))
    out = data[:header] + new + data[body:]
    return re.sub(rb"/Root\s+\d+\s+\d+\s+R", lambda m: b"/Root 0 0 R".ljust(len(m.group(0))), out)


def inherited_xref_removed(data):
    """xref-removed, kept apart for files whose pages sit in object streams and take /Resources from a
    page tree node: with the cross-reference stream gone, those pages are found only inside the streams."""
    offset, _ = last_trailer(data)
    if offset is None or data.startswith(b"xref", offset):
        return None
    bodies, top = object_bodies(data), top_level(data)
    nodes = [b for b in bodies.values() if re.search(rb"/Type\s*/Pages\b", b) and b"/Resources" in b]
    packed = [n for n, b in bodies.items() if re.search(rb"/Type\s*/Page\b", b) and n not in top]
    return xref_removed(data) if nodes and packed else None


def main():
    source, out_dir, name = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    only = set(sys.argv[4:])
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
        # Added later; the ones above keep their names and their random draws.
        "xref-digits": xref_digits(data, rng),
        "xref-flipped": xref_flipped(data, rng),
        "endstream-damaged": in_first_contents(data, endstream_changed(b"en\x00s\xfdream")),
        "endstream-misspelled": in_first_contents(data, endstream_changed(b"enxstream")),
        "length-missing": in_first_contents(data, length_changed(None)),
        "length-empty": in_first_contents(data, length_changed(b"/Length ()")),
        "length-misspelled": in_first_contents(data, length_changed(b"Q")),
        "prev-wrong": prev_wrong(data),
        "cut-last30": data[: max(len(data) - 30, 0)],
        "cut-last1k": data[: max(len(data) - 1024, 0)],
        "objstm-type-damaged": objstm_type_damaged(data),
        "count-huge": count_huge(data),
        "catalog-object-0": catalog_object_0(data),
        "objstm-inherited-xref-removed": inherited_xref_removed(data),
    }
    for damage, damaged in damages.items():
        if damaged is None or damaged == data or (only and damage not in only):
            continue
        target = out_dir / f"{name}__{damage}.pdf"
        target.write_bytes(damaged)
        print(target.name, "intact" if intact(data, damaged) else "touched")


if __name__ == "__main__":
    main()
