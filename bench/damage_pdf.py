#!/usr/bin/env python3
"""Writes damaged copies of one PDF file, broken the ways files really break.

    damage_pdf.py [--companion=OTHER.pdf] INPUT OUTPUT_DIR NAME [DAMAGE...]

Each copy is OUTPUT_DIR/NAME__<damage>.pdf; the damages that do not apply to the file (no classic
trailer, for example) are skipped; given DAMAGE names, only those are written. A few kinds
(`damage_pdf.py --named-kinds` lists them) are written only when named. With a companion, that
other PDF is put before the input (two files concatenated) and attached to it uncompressed. Prints one
line per copy: its name, then "intact" when every object of the original that can hold page content
(all but the catalog and cross-reference streams) is still there byte for byte, else "touched", then,
where the damage changes how many pages readers show, that change ("+1"). Damages that need a structure
the input lacks (object streams, one cross-reference section, top-level pages) start from qpdf's rewrite
of it, and "intact" is judged against that rewrite. Page tree damage that leaves every page's content
whole (a wrong /Count, untyped, direct or repeated kids) and an object stream rewritten with its objects
byte for byte (without a filter, /First off) count as intact: all of the page content can be given back.
Deterministic: the same input gives the same copies.
"""
import bisect
import random
import re
import subprocess
import sys
import tempfile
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


def dictionary_of(data, body, stop):
    """The part of the object whose body runs from body to stop before its stream keyword."""
    keyword = data.find(b"stream", body, stop)
    return data[body:keyword if keyword >= 0 else stop]


def spans_clear(data, spans):
    """True when no span (start, end), or insertion point (start == end), falls inside an object that can
    hold page content (all but the catalog and cross-reference streams)."""
    for header, body, stop in top_level(data).values():
        for start, end in spans:
            # An insertion touches the object it lands inside.
            if (header < end and start < stop) if start < end else header < start < stop:
                if not re.search(rb"/Type\s*/(XRef|Catalog)", dictionary_of(data, body, stop)):
                    return False
    return True


def intact(original, damaged):
    """True when no changed region overlaps an object that can hold page content. Conservative where
    the lengths differ: the changes count as one."""
    return spans_clear(original, changed_regions(original, damaged))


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


def update_keys(data, prev, info=None, root_generation=0):
    """(/Size of the last section, the keys an update's trailer carries: /Root, /Prev given, /ID, /Info), or
    None. info: a number names that object as /Info, False drops the key; root_generation: /Root's."""
    _, trailer = last_trailer(data)
    size = re.search(rb"/Size\s+(\d+)", trailer or b"")
    root = re.search(rb"/Root\s+" + REF, trailer or b"")
    if not size or not root:
        return None
    ident = re.search(rb"/ID\s*\[[^\]]*\]", trailer)
    named = re.search(rb"/Info\s+" + REF, trailer)
    named = named.group(0) if named else None
    if info is False:
        named = None
    elif info is not None:
        named = b"/Info %d 0 R" % info
    extra = (b" " + ident.group(0) if ident else b"") + (b" " + named if named else b"")
    return int(size.group(1)), b"/Root %s %d R /Prev %d%s" % (root.group(1), root_generation, prev, extra)


def info_to_update(data):
    """(offset of the last trailer, the number an update writes the information dictionary under: the one
    the trailer names, else a new object's), or None where an update cannot be appended."""
    offset, trailer = last_trailer(data)
    found = update_keys(data, offset or 0)
    if found is None:
        return None
    info = ref_in(trailer, b"Info")
    return offset, found[0] if info is None else info


def appended_update(data, objects, prev, onto=None, info=None, generations=None):
    """An incremental update defining objects ({number: body}; None frees the number), in the same kind of
    cross-reference section as the file's last one, with /Prev given. The update is written after `onto`
    where given (a cut copy of data), else after data; info as update_keys takes it; generations
    ({number: generation}) for objects written under another generation than 0 (the catalog's names
    /Root under it)."""
    offset, _ = last_trailer(data)
    generations = generations or {}
    root = re.search(rb"/Root\s+" + REF, last_trailer(data)[1] or b"")
    found = update_keys(data, prev, info, generations.get(int(root.group(1)), 0) if root else 0)
    if found is None:
        return None
    size, keys = found
    onto = data if onto is None else onto
    tail = b"" if onto.endswith(b"\n") else b"\n"
    out = bytearray(onto + tail)
    where = {}
    for number, body in sorted(objects.items()):
        if body is None:
            continue
        where[number] = len(out)
        out += b"%d %d obj\n%s\nendobj\n" % (number, generations.get(number, 0), body.strip())
    freed = [n for n, body in objects.items() if body is None]
    size = max(size, max(objects) + 1)
    if data.startswith(b"xref", offset):
        xref = len(out)
        out += b"xref\n"
        for number in sorted(objects):
            if number in where:
                out += b"%d 1\n%010d %05d n \n" % (number, where[number], generations.get(number, 0))
            else:
                out += b"%d 1\n0000000000 00001 f \n" % number
        out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, keys, xref)
    else:
        xref = len(out)
        where[size] = xref
        size += 1
        rows = {n: b"\x01" + at.to_bytes(4, "big") + generations.get(n, 0).to_bytes(2, "big")
                for n, at in where.items()}
        rows.update({n: b"\x00" + bytes(4) + b"\x00\x01" for n in freed})
        index = b" ".join(b"%d 1" % n for n in sorted(rows))
        rows = b"".join(rows[n] for n in sorted(rows))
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


# ---- cross-reference sections, read and rewritten ----

ENTRY = re.compile(rb"(\d{10}) (\d{5}) ([nf])")


def classic_entries(data, table):
    """{number: position of its 20-byte entry} of the classic table that starts at `table`."""
    entries, at = {}, table + len(b"xref")
    subsection = re.compile(rb"\s*(\d+) (\d+)[ \t]*\r?\n")
    while True:
        m = subsection.match(data, at)
        if not m:
            return entries
        first, count = int(m.group(1)), int(m.group(2))
        at = m.end()
        for i in range(count):
            if not ENTRY.match(data, at + 20 * i):
                return entries
            entries[first + i] = at + 20 * i
        at += 20 * count


def png_undone(raw, columns):
    """Rows of a stream written with a PNG predictor, the predictor undone."""
    rows, previous = [], bytes(columns)
    for at in range(0, len(raw) - columns, columns + 1):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + columns])
        for i in range(columns):
            left = line[i - 1] if i else 0
            up, corner = previous[i], previous[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + near) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


class XrefStream:
    """The cross-reference stream object at an offset: its entries as [type, field 2, field 3] rows, in
    the order of /Index, and the object written back with changed rows (same dictionary, new /Length)."""

    def __init__(self, data, offset):
        header = HEADER.match(data, offset)
        keyword = re.compile(rb"stream\r?\n").search(data, offset)
        if not header or not keyword:
            raise ValueError("no stream object")
        self.start, self.head = offset, data[offset:keyword.start()]
        if not re.search(rb"/Type\s*/XRef", self.head):
            raise ValueError("not a cross-reference stream")
        length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", self.head)
        end = keyword.end() + int(length.group(1)) if length else data.find(b"endstream", keyword.end())
        self.end = data.find(b"endobj", end) + len(b"endobj")
        self.widths = [int(x) for x in re.search(rb"/W\s*\[([^\]]*)\]", self.head).group(1).split()]
        index = re.search(rb"/Index\s*\[([^\]]*)\]", self.head)
        pairs = [int(x) for x in index.group(1).split()] if index else \
            [0, int(re.search(rb"/Size\s+(\d+)", self.head).group(1))]
        self.numbers = [n for i in range(0, len(pairs) - 1, 2) for n in range(pairs[i], pairs[i] + pairs[i + 1])]
        raw = zlib.decompressobj().decompress(data[keyword.end():end])
        self.predicted = re.search(rb"/Predictor\s+1[0-5]", self.head) is not None
        width = sum(self.widths)
        lines = png_undone(raw, width) if self.predicted else [raw[i:i + width] for i in range(0, len(raw), width)]
        self.rows = [self.fields(line) for line in lines[:len(self.numbers)]]

    def fields(self, line):
        out, at = [], 0
        for w in self.widths:
            out.append(int.from_bytes(line[at:at + w], "big") if w else (1 if not out else 0))
            at += w
        return out

    def row_of(self, number):
        return self.numbers.index(number) if number in self.numbers else None

    def encoded(self, lines=None):
        """The object's bytes, from the rows or from raw decoded lines given."""
        if lines is None:
            lines = self.lines()
        if self.predicted:
            out, previous = bytearray(), bytes(len(lines[0]) if lines else 0)
            for line in lines:
                out += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(line, previous))
                previous = line
            lines = [bytes(out)]
        packed = zlib.compress(b"".join(lines))
        head = re.sub(rb"/Length\s+\d+(?!\s+\d+\s+R)", b"/Length %d" % len(packed), self.head, count=1)
        return head.rstrip() + b"\nstream\n" + packed + b"\nendstream\nendobj"

    def lines(self):
        """The rows as the decoded bytes of the stream."""
        return [b"".join(v.to_bytes(w, "big") for v, w in zip(row, self.widths) if w) for row in self.rows]


def single_section(data):
    """The offset of the file's only cross-reference section, or None when it has several."""
    offset, trailer = last_trailer(data)
    if offset is None or re.search(rb"/Prev\s", trailer) or len(re.findall(rb"startxref", data)) != 1:
        return None
    return offset


def respliced(data, changes):
    """changes ([(start, end, new bytes)], not overlapping) made to a file of one cross-reference
    section, its offsets and startxref moved to match; None when the file has several sections."""
    offset = single_section(data)
    if offset is None:
        return None
    changes = sorted(changes)
    starts = [c[0] for c in changes]
    deltas, total = [], 0
    for start, end, new in changes:
        total += len(new) - (end - start)
        deltas.append(total)

    def moved(at):
        k = bisect.bisect_right(starts, at - 1) if changes else 0
        return at + (deltas[k - 1] if k else 0)

    out, last = bytearray(), 0
    for start, end, new in changes:
        out += data[last:start] + new
        last = end
    out += data[last:]
    out = bytes(out)
    section = moved(offset)
    if out.startswith(b"xref", section):
        fixed = bytearray(out)
        for at in classic_entries(out, section).values():
            if out[at + 17:at + 18] == b"n":
                fixed[at:at + 10] = b"%010d" % moved(int(out[at:at + 10]))
        out = bytes(fixed)
    else:
        xref = XrefStream(out, section)
        for row in xref.rows:
            if row[0] == 1:
                row[1] = moved(row[1])
        out = out[:xref.start] + xref.encoded() + out[xref.end:]
    at = out.rfind(b"startxref")
    m = re.compile(rb"\s*(\d+)").match(out, at + len(b"startxref"))
    return out[:m.start(1)] + str(section).encode() + out[m.end(1):]


def qpdf_rewrite(data, *options):
    """The file written again by qpdf with the options given (deterministic), or None."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = Path(folder) / "in.pdf", Path(folder) / "out.pdf"
        source.write_bytes(data)
        run = subprocess.run(["qpdf", "--deterministic-id", *options, str(source), str(target)],
                             capture_output=True)
        return target.read_bytes() if run.returncode in (0, 3) and target.exists() else None


def with_objstm(data):
    """The file itself when it has object streams and one section, else qpdf's rewrite with them."""
    if re.search(rb"/Type\s*/ObjStm", data) and single_section(data) is not None:
        return data
    return qpdf_rewrite(data, "--object-streams=generate")


def with_top_level_pages(data):
    """The file itself when its page objects are top level, else qpdf's rewrite without object streams."""
    top = top_level(data)
    if all(n in top for n, _ in page_leaves(data)):
        return data
    return qpdf_rewrite(data, "--object-streams=disable")


def page_leaves(data):
    """[(page number, parent number)] in page order, for pages listed by reference."""
    bodies = object_bodies(data)
    _, trailer = last_trailer(data)
    found, seen = [], set()

    def walk(node, parent, depth):
        body = bodies.get(node)
        if body is None or node in seen or depth > 64:
            return
        seen.add(node)
        kids = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
        if kids:
            for m in re.finditer(REF, kids.group(1)):
                walk(int(m.group(1)), node, depth + 1)
        else:
            found.append((node, parent))

    walk(ref_in(bodies.get(ref_in(trailer, b"Root")), b"Pages"), None, 0)
    return found


def redefined(data, objects):
    """objects ({number: new body}) written over their definitions where the file has one section and
    each is top level, else in an incremental update."""
    top = top_level(data)
    if all(n in top for n in objects):
        changes = [(top[n][1], top[n][2] - len(b"endobj"), b"\n" + body.strip() + b"\n") for n, body in objects.items()]
        out = respliced(data, changes)
        if out is not None:
            return out
    offset, _ = last_trailer(data)
    return appended_update(data, objects, offset)


# ---- the damages of unreadable tables, misplaced offsets, updates and page trees ----

def entry_runs(data, share, rng):
    """A run of entries of the last classic table overwritten with random bytes: `share` entries when an
    int, else that share of the table."""
    offset, _ = last_trailer(data)
    if offset is None or not data.startswith(b"xref", offset):
        return None
    at = sorted(classic_entries(data, offset).values())
    count = share if isinstance(share, int) else int(len(at) * share)
    if count < 1 or count >= len(at):
        return None
    first = rng.randrange(0, len(at) - count + 1)
    start, end = at[first], at[first + count - 1] + 20
    return data[:start] + bytes(rng.randrange(256) for _ in range(end - start)) + data[end:]


def xrefstm_flipped(data, rng):
    """A byte flipped in four decoded entries of the cross-reference stream (the entries garbled, the
    compression sound: flipped compressed bytes lose the whole stream, as xref-overwritten does)."""
    base = with_objstm(data)
    offset = single_section(base) if base else None
    if offset is None or base.startswith(b"xref", offset):
        return None
    xref = XrefStream(base, offset)
    lines = [bytearray(line) for line in xref.lines()]
    for k in rng.sample(range(len(lines)), min(4, len(lines))):
        lines[k][rng.randrange(len(lines[k]))] ^= rng.randrange(1, 256)
    damaged = base[:xref.start] + xref.encoded([bytes(line) for line in lines]) + base[xref.end:]
    return damaged, intact(base, damaged)


def offsets_set(data, section, offsets):
    """The entries of the section at `section` for the numbers in offsets ({number: offset}) changed."""
    if data.startswith(b"xref", section):
        entries, out = classic_entries(data, section), bytearray(data)
        for number, at in offsets.items():
            if number in entries and out[entries[number] + 17:entries[number] + 18] == b"n":
                out[entries[number]:entries[number] + 10] = b"%010d" % at
        return bytes(out)
    xref = XrefStream(data, section)
    if HEADER.search(data, xref.end):
        return None  # a stream of another length would move the objects after it
    for number, at in offsets.items():
        row = xref.row_of(number)
        if row is not None and xref.rows[row][0] == 1 and at < 1 << (8 * xref.widths[1]):
            xref.rows[row][1] = at
    return data[:xref.start] + xref.encoded() + data[xref.end:]


def listed_offsets(data, section):
    """{number: offset} of the in-use top-level entries of the section at `section`."""
    if data.startswith(b"xref", section):
        return {n: int(data[at:at + 10]) for n, at in classic_entries(data, section).items()
                if data[at + 17:at + 18] == b"n"}
    xref = XrefStream(data, section)
    return {n: row[1] for n, row in zip(xref.numbers, xref.rows) if row[0] == 1}


def offset_at_longer_number(data, before):
    """The offsets of up to three objects N (page 1's first) pointed at the header of another object
    whose number ends in N's digits: at N's digits inside it, or `before` bytes ahead of it."""
    offset, _ = last_trailer(data)
    if offset is None:
        return None
    listed = listed_offsets(data, offset)
    leaves = page_leaves(data)
    bodies = object_bodies(data)
    first = []
    if leaves:
        first.append(leaves[0][0])
        contents = re.search(rb"/Contents\s*\[?\s*" + REF, bodies.get(leaves[0][0], b""))
        if contents:
            first.append(int(contents.group(1)))
    changes = {}
    for n in first + sorted(listed):
        longer = [m for m in listed if m != n and str(m).endswith(str(n)) and m not in changes]
        if n not in listed or n in changes or not longer:
            continue
        header = listed[min(longer)]
        digits = len(str(min(longer))) - len(str(n))
        changes[n] = header - before if before else header + digits
        if len(changes) == 3:
            break
    return offsets_set(data, offset, changes) if changes else None


def page_one_blanked(data):
    """(file with page 1's object given empty /Contents in place, page number, its original body)."""
    leaves = page_leaves(data)
    top = top_level(data)
    if not leaves or leaves[0][0] not in top:
        return None
    page = leaves[0][0]
    _, body, stop = top[page]
    original = data[body:stop - len(b"endobj")]
    m = re.search(rb"/Contents\s*(\[[^\]]*\]|\d+\s+\d+\s+R)", original)
    if not m:
        return None
    entry = original[m.start():m.end()]
    blank = original[:m.start()] + b"/Contents []".ljust(len(entry)) + original[m.end():]
    return data[:body] + blank + data[stop - len(b"endobj"):], page, original


def newest_startxref_cut(data):
    """An update that gives page 1 back its content (the older version shows it blank), then the
    update's startxref and %%EOF lost; its table and trailer stand."""
    base = with_top_level_pages(data)
    blanked = page_one_blanked(base) if base else None
    if blanked is None:
        return None
    older, page, body = blanked
    updated = appended_update(older, {page: body}, last_trailer(older)[0])
    if updated is None:
        return None
    damaged = updated[:updated.rfind(b"startxref")]
    return damaged, intact(updated, damaged)


def objstm_update(data, objects):
    """(file, start, end of its cross-reference stream): an incremental update that writes objects
    ({number: body}, no streams) in an object stream, listed by a cross-reference stream."""
    found = update_keys(data, last_trailer(data)[0])
    if found is None:
        return None
    size, keys = found
    numbers = sorted(objects)
    packed, pairs = b"", []
    for n in numbers:
        pairs.append(b"%d %d" % (n, len(packed)))
        packed += objects[n].strip() + b"\n"
    pairs = b" ".join(pairs) + b"\n"
    stream_number, xref_number = size, size + 1
    compressed = zlib.compress(pairs + packed)
    out = bytearray(data + (b"" if data.endswith(b"\n") else b"\n"))
    stream_at = len(out)
    out += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        stream_number, len(numbers), len(pairs), len(compressed))
    out += compressed + b"\nendstream\nendobj\n"
    xref_at = len(out)
    rows = {n: b"\x02" + stream_number.to_bytes(4, "big") + k.to_bytes(2, "big") for k, n in enumerate(numbers)}
    rows[stream_number] = b"\x01" + stream_at.to_bytes(4, "big") + b"\x00\x00"
    rows[xref_number] = b"\x01" + xref_at.to_bytes(4, "big") + b"\x00\x00"
    table = zlib.compress(b"".join(rows[n] for n in sorted(rows)))
    out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] %s" % (
        xref_number, xref_number + 1, b" ".join(b"%d 1" % n for n in sorted(rows)), keys)
    out += b" /Filter /FlateDecode /Length %d >>\nstream\n" % len(table) + table + b"\nendstream\nendobj\n"
    xref_end = len(out) - 1
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out), xref_at, xref_end


def update_in_objstm(data, rng, damaged):
    """An update written with an object stream that gives page 1 back its content over an older
    top-level copy showing it blank; with `damaged`, the update's cross-reference stream is overwritten
    with random bytes."""
    base = with_top_level_pages(data)
    blanked = page_one_blanked(base) if base else None
    if blanked is None:
        return None
    older, page, body = blanked
    made = objstm_update(older, {page: body})
    if made is None:
        return None
    updated, start, end = made
    if not damaged:
        return updated, True
    out = updated[:start] + bytes(rng.randrange(256) for _ in range(end - start)) + updated[end:]
    return out, intact(updated, out)


def update_in_objstm_objects_only(data):
    """update_in_objstm's update (page 1 given back its content in an object stream standing after the
    blank top-level copy) with every table, trailer, cross-reference stream and startxref removed."""
    made = update_in_objstm(data, None, False)
    return no_xref(made[0]) if made else None


def root_pages(data):
    """(number, body) of the root page tree node, or None."""
    bodies = object_bodies(data)
    _, trailer = last_trailer(data)
    node = ref_in(bodies.get(ref_in(trailer, b"Root")), b"Pages")
    return (node, bodies[node]) if node in bodies else None


def count_changed(data, value):
    """The root /Count set to value, or removed (None). The pages themselves are whole: intact."""
    root = root_pages(data)
    if root is None or not re.search(rb"/Count\s+\d+", root[1]):
        return None
    entry = b"" if value is None else b"/Count " + value
    return redefined(data, {root[0]: re.sub(rb"/Count\s+\d+", entry, root[1], count=1)}), True


def kids_untyped(data):
    """Every page written without /Type /Page. Intact: what the pages show is all there."""
    bodies = object_bodies(data)
    objects = {n: re.sub(rb"/Type\s*/Page\b", b"", bodies[n]) for n, _ in page_leaves(data)}
    objects = {n: body for n, body in objects.items() if body != bodies[n]}
    return (redefined(data, objects), True) if objects else None


def kids_direct(data):
    """The first two pages (when leaves of one node) written as direct dictionaries in /Kids. Intact."""
    leaves = page_leaves(data)
    bodies = object_bodies(data)
    if len(leaves) < 2 or leaves[0][1] is None:
        return None
    parent = leaves[0][1]
    body = bodies[parent]
    for page, node in leaves[:2]:
        if node != parent:
            break
        inner = bodies[page].strip()
        body = re.sub(rb"(/Kids\s*\[[^\]]*?)(?<![0-9])%d\s+0\s+R" % page, lambda m: m.group(1) + inner, body, count=1)
    return (redefined(data, {parent: body}), True) if body != bodies[parent] else None


def kids_repeated(data):
    """The last page listed twice in its node's /Kids, every /Count above it one higher: readers show
    the page twice, so the document has one page more (printed as +1). Intact."""
    leaves = page_leaves(data)
    bodies = object_bodies(data)
    if not leaves or leaves[-1][1] is None:
        return None

    def parent_of(node):
        for n, body in bodies.items():
            kids = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
            if kids and any(int(m.group(1)) == node for m in re.finditer(REF, kids.group(1))):
                return n
        return None

    page, node = leaves[-1]
    objects = {node: re.sub(rb"/Kids\s*\[([^\]]*)\]", lambda m: b"/Kids [" + m.group(1).strip() + b" %d 0 R]" % page,
                            bodies[node], count=1)}
    walk = node
    for _ in range(64):
        if walk is None:
            break
        body = objects.get(walk, bodies[walk])
        objects[walk] = re.sub(rb"/Count\s+(\d+)", lambda m: b"/Count %d" % (int(m.group(1)) + 1), body, count=1)
        walk = parent_of(walk)
    return redefined(data, objects), True, "+1"


def trailer_nested(data):
    """A nested dictionary written first in the last trailer (or cross-reference stream dictionary),
    where nothing after it has an offset."""
    offset, trailer = last_trailer(data)
    if offset is None:
        return None
    classic = data.startswith(b"xref", offset)
    at = data.find(b"<<", data.find(b"trailer", offset) if classic else offset)
    if at < 0 or HEADER.search(data, at if classic else XrefStream(data, offset).end):
        return None
    return data[:at + 2] + b" /Extra << /Note (kept) /Level << /Depth 2 >> >>" + data[at + 2:]


def xref_spans(data):
    """[(start, end)] of every cross-reference section: classic tables through their %%EOF, and
    cross-reference streams; then every startxref left."""
    spans = []
    for m in re.finditer(rb"(?<=[\r\n])xref\s*\r?\n\s*\d+ \d+\s", data):
        end = data.find(b"%%EOF", m.start())
        if end >= 0:
            spans.append((m.start(), end + len(b"%%EOF")))
    for header, body, stop in top_level(data).values():
        if re.search(rb"/Type\s*/XRef", dictionary_of(data, body, stop)):
            spans.append((header, stop))
    for m in re.finditer(rb"startxref\s+\d+\s*%%EOF", data):
        if not any(s <= m.start() < e for s, e in spans):
            spans.append((m.start(), m.end()))
    spans.sort()
    merged = []
    for s, e in spans:
        if merged and s < merged[-1][1]:
            merged[-1] = (merged[-1][0], max(e, merged[-1][1]))
        else:
            merged.append((s, e))
    return merged


def without_spans(data, spans):
    out, last = bytearray(), 0
    for s, e in spans:
        out += data[last:s]
        last = e
    return bytes(out + data[last:])


def no_xref(data):
    """Every table, trailer, cross-reference stream and startxref removed: objects only."""
    spans = xref_spans(data)
    return (without_spans(data, spans), spans_clear(data, spans)) if spans else None


def huge_numbers(data):
    """Stray objects numbered 8,388,608 and above between objects a quarter, half and three quarters
    into the file (fragments of other data); the later offsets shift."""
    ends = sorted(stop for _, _, stop in top_level(data).values())
    if len(ends) < 4:
        return None
    strays = [b"8388608 0 obj\n<< /Producer (stray) >>\nendobj\n",
              b"33554428 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n",
              b"123456789 0 obj\n[ 1 0 R 2 0 R ]\nendobj\n"]
    points = [ends[len(ends) * k // 4] for k in (1, 2, 3)]
    out, last = bytearray(), 0
    for point, stray in zip(points, strays):
        out += data[last:point] + b"\n" + stray
        last = point
    out += data[last:]
    return bytes(out), spans_clear(data, [(p, p) for p in points])


def stream_object(head, data):
    """The object text of a stream whose dictionary `head` gets the Length of its new `data`."""
    head = re.sub(rb"/Length\s+\d+(\s+\d+\s+R)?", b"/Length %d" % len(data), head, count=1)
    return head.rstrip() + b"\nstream\n" + data + b"\nendstream\nendobj"


def objstm_spans(data):
    """[(header, body start, endobj end)] of the top-level object streams, in file order."""
    found = []
    for span in top_level(data).values():
        if re.search(rb"/Type\s*/ObjStm", dictionary_of(data, span[1], span[2])):
            found.append(span)
    return sorted(found)


def objstm_uncompressed(data, remove_xref):
    """The object streams written without a filter (their objects byte for byte the same: intact);
    with remove_xref, no table or trailer left either."""
    base = with_objstm(data)
    if base is None or single_section(base) is None:
        return None
    changes = []
    for header, body, stop in objstm_spans(base):
        keyword = base.find(b"stream", body, stop)
        head = base[body:keyword]
        if not re.search(rb"/Filter\s*/FlateDecode", head) or re.search(rb"/DecodeParms", head):
            continue
        inner = stream_data(base, body)
        head = re.sub(rb"/Filter\s*/FlateDecode", b"", head)
        changes.append((body, stop, stream_object(head, inner)))
    out = respliced(base, changes) if changes else None
    if out is None:
        return None
    if remove_xref:
        removed = no_xref(out)
        return (removed[0], True) if removed else None
    return out, True


def objstm_first(data, delta):
    """/First of every object stream off by delta (the objects' bytes all there: intact)."""
    base = with_objstm(data)
    if base is None or single_section(base) is None:
        return None
    changes = []
    for _, body, stop in objstm_spans(base):
        m = re.compile(rb"/First\s+(\d+)").search(base, body, base.find(b"stream", body, stop))
        if m:
            changes.append((m.start(1), m.end(1), str(int(m.group(1)) + delta).encode()))
    out = respliced(base, changes) if changes else None
    return (out, True) if out else None


def cut_in_last_objstm(data):
    """The file cut half way through the data of its last object stream."""
    base = with_objstm(data)
    spans = objstm_spans(base) if base else []
    if not spans:
        return None
    _, body, stop = spans[-1]
    keyword = re.compile(rb"stream\r?\n").search(base, body, stop)
    end = base.rfind(b"endstream", body, stop)
    damaged = base[:(keyword.end() + end) // 2]
    return damaged, intact(base, damaged)


def nul_block(data, late):
    """512 NUL bytes over the last classic table (a zeroed disk sector): on the first 512-byte boundary
    after its first entry, or with `late` the last one that leaves the block inside the table."""
    offset, _ = last_trailer(data)
    if offset is None or not data.startswith(b"xref", offset):
        return None
    entries = sorted(classic_entries(data, offset).values())
    if not entries:
        return None
    low, high = entries[0] + 20, entries[-1] + 20
    blocks = list(range((low + 511) // 512 * 512, high - 511, 512))
    if not blocks:
        if high - low < 512 + 40 or late:
            return None
        blocks = [low + 40]
    at = blocks[-1] if late else blocks[0]
    if late and len(blocks) < 2:
        return None
    return data[:at] + bytes(512) + data[at + 512:]


def concatenated(data, companion, objstm):
    """Another PDF file, then this one (with objstm: rewritten with object streams, where it has none)."""
    if objstm and re.search(rb"/Type\s*/ObjStm", data):
        return None
    later = with_objstm(data) if objstm else data
    if later is None:
        return None
    first = companion if companion.endswith(b"\n") else companion + b"\n"
    return first + later, True


def with_attachment(data, inner):
    """(file, offset of its older section): an update attaching `inner` uncompressed, or None where the
    catalog already names embedded files."""
    offset, trailer = last_trailer(data)
    size = re.search(rb"/Size\s+(\d+)", trailer or b"")
    root = ref_in(trailer, b"Root")
    bodies = object_bodies(data)
    catalog = bodies.get(root)
    if not size or catalog is None or b"/EmbeddedFiles" in data:
        return None
    stream, spec = int(size.group(1)), int(size.group(1)) + 1
    names = b"/EmbeddedFiles << /Names [ (attached.pdf) %d 0 R ] >>" % spec
    objects = {
        stream: b"<< /Type /EmbeddedFile /Subtype /application#2Fpdf /Length %d >>\nstream\n" % len(inner) + inner
                + b"\nendstream",
        spec: b"<< /Type /Filespec /F (attached.pdf) /UF (attached.pdf) /EF << /F %d 0 R >> >>" % stream,
    }
    held = re.search(rb"/Names\s+" + REF, catalog)
    if held:
        tree = bodies.get(int(held.group(1)))
        if tree is None:
            return None
        objects[int(held.group(1))] = tree.strip()[:-2] + names + b" >>"
    elif b"/Names" in catalog:
        return None
    else:
        objects[root] = catalog.strip()[:-2] + b" /Names << " + names + b" >> >>"
    return appended_update(data, objects, offset), offset


def embedded(data, inner, damage):
    """A PDF attached uncompressed in an update; damage: None, "no-xref" (tables and trailers gone), or
    "offsets" (the older section's entries of page 1 and its contents pointed three bytes into their
    headers)."""
    made = with_attachment(data, inner)
    if made is None or made[0] is None:
        return None
    base, older = made
    if damage is None:
        return base, True
    if damage == "no-xref":
        return no_xref(base)
    leaves = page_leaves(data)
    if not leaves or not base.startswith(b"xref", older):
        return None
    listed = listed_offsets(base, older)
    contents = re.search(rb"/Contents\s*\[?\s*" + REF, object_bodies(data).get(leaves[0][0], b""))
    numbers = [leaves[0][0]] + ([int(contents.group(1))] if contents else [])
    changes = {n: listed[n] + 3 for n in numbers if n in listed}
    if not changes:
        return None
    damaged = offsets_set(base, older, changes)
    return damaged, intact(base, damaged)


# ---- the damages of tables that lie, blocks written twice or moved, and trailers lost ----

def with_classic(data):
    """The file itself when its last section is a classic table, else qpdf's rewrite without object streams."""
    offset, _ = last_trailer(data)
    if offset is not None and data.startswith(b"xref", offset):
        return data
    return qpdf_rewrite(data, "--object-streams=disable")


def block_twice(data, rng):
    """A 4 KB block (4 KB aligned, in the middle half of the file) written twice in a row: the objects
    running out of its first copy are cut there and stand whole 4 KB on."""
    blocks = len(data) // 4096
    if blocks < 4:
        return None
    at = rng.randrange(blocks // 4, blocks * 3 // 4) * 4096
    return data[:at + 4096] + data[at:]


def halves_swapped(data):
    """The file's 4 KB-aligned halves swapped, as a copy written in two pieces put back the wrong way."""
    at = len(data) // 2 // 4096 * 4096
    return data[at:] + data[:at] if at else None


def table_damaged(data, change):
    """change(table bytes from its first subsection up to "trailer") applied to the last classic table of
    the file (qpdf's rewrite without object streams where the file has none); intact: only the table."""
    base = with_classic(data)
    offset, _ = last_trailer(base) if base else (None, None)
    if offset is None or not base.startswith(b"xref", offset):
        return None
    start, end = offset + len(b"xref"), base.find(b"trailer", offset)
    changed = change(base[start:end]) if end > start else None
    if changed is None:
        return None
    return base[:start] + changed + base[end:], True


def line_lost_added(table):
    """The first free line lost and a free line added at the end: every line between reads one number off."""
    m = re.search(rb"\d{10} \d{5} f[ \r\n]{2}", table)
    if not m:
        return None
    return table[:m.start()] + table[m.end():].rstrip() + b"\n0000000000 00001 f \n"


def subsection_start(table):
    """The first subsection's first number raised by 5 ("0 18" made "5 18")."""
    m = re.match(rb"\s*(\d+) \d+", table)
    return table[:m.start(1)] + str(int(m.group(1)) + 5).encode() + table[m.end(1):] if m else None


def count_low(table):
    """The first subsection's count one too low (padded: no offset moves)."""
    m = re.match(rb"\s*\d+ (\d+)", table)
    if not m or int(m.group(1)) < 2:
        return None
    return table[:m.start(1)] + str(int(m.group(1)) - 1).encode().ljust(len(m.group(1))) + table[m.end(1):]


def table_rewritten(data, subsections):
    """The last classic table of data (an update appended_update wrote: one entry per subsection)
    written again as subsections lists: a number keeps its entry, (first, 0) is an empty subsection."""
    offset, _ = last_trailer(data)
    entries = {int(m.group(1)): m.group(2) for m in re.finditer(rb"(\d+) 1\r?\n(\d{10} \d{5} n \r?\n)",
                                                                  data[offset:data.find(b"trailer", offset)])}
    table = b"xref\n" + b"".join(b"%d 0\n" % s[0] if isinstance(s, tuple) else b"%d 1\n%s" % (s, entries[s])
                                 for s in subsections)
    return data[:offset] + table + data[data.find(b"trailer", offset):]


def update_subsections(data, layout):
    """An update giving page 1 back its content over an older copy showing it blank, in a classic table:
    "first" opens with an empty subsection "0 0"; "middle" has "6 0" between its two entries;
    "revisions": three updates, the newest one's count "1" damaged to "0" (padded)."""
    base = with_classic(data)
    base = with_top_level_pages(base) if base else None
    blanked = page_one_blanked(base) if base and base.startswith(b"xref", last_trailer(base)[0] or 0) else None
    if blanked is None:
        return None
    older, page, body = blanked
    size = update_keys(older, 0)
    if size is None:
        return None
    note = size[0]
    if layout == "revisions":
        out = older
        for objects in ({note: b"<< /Note (second revision) >>"}, {note + 1: b"<< /Note (third revision) >>"},
                        {page: body}):
            out = appended_update(out, objects, last_trailer(out)[0])
        offset, _ = last_trailer(out)
        m = re.compile(rb"(\d+) 1(\r?\n)").search(out, offset)
        return out[:m.start()] + b"%d 0%s" % (page, m.group(2)) + out[m.end():], True
    updated = appended_update(older, {page: body, note: b"<< /Note (an editor) >>"}, last_trailer(older)[0])
    order = [(0, 0), page, note] if layout == "first" else [page, (6, 0), note]
    return table_rewritten(updated, order), True


def objstm_pairs(data, swap):
    """Each object stream's pairs out of the order of their data: the data written in reverse order (pairs
    kept), or with `swap` the first two pairs exchanged (and the rows that index them). Intact."""
    base = with_objstm(data)
    if base is None or single_section(base) is None:
        return None
    changes, swapped = [], []
    for header, body, stop in objstm_spans(base):
        keyword = base.find(b"stream", body, stop)
        head = base[body:keyword]
        first = re.search(rb"/First\s+(\d+)", head)
        inner = stream_data(base, body)
        if not first or inner is None or b"/DecodeParms" in head or not re.search(rb"/Filter\s*/FlateDecode", head):
            continue
        first = int(first.group(1))
        numbers = [int(x) for x in inner[:first].split()]
        pairs = [(numbers[i], numbers[i + 1]) for i in range(0, len(numbers) - 1, 2)]
        if len(pairs) < 2:
            continue
        ends = sorted(off for _, off in pairs) + [len(inner) - first]
        members = {n: inner[first + off:first + ends[ends.index(off) + 1]] for n, off in pairs}
        if swap:
            pairs[0], pairs[1] = pairs[1], pairs[0]
            swapped.append((int(HEADER.match(base, header).group(1)), pairs[0][0], pairs[1][0]))
            packed = inner[first:]
        else:
            packed, at = b"", {}
            for n, _ in reversed(pairs):
                at[n] = len(packed)
                packed += members[n].rstrip() + b"\n"
            pairs = [(n, at[n]) for n, _ in pairs]
        listing = b" ".join(b"%d %d" % p for p in pairs) + b"\n"
        compressed = zlib.compress(listing + packed)
        head = re.sub(rb"/First\s+\d+", b"/First %d" % len(listing), head, count=1)
        changes.append((body, stop, stream_object(head, compressed)))
    out = respliced(base, changes) if changes else None
    if out is None:
        return None
    if swapped:
        section = single_section(out)
        xref = XrefStream(out, section)
        for stream, a, b in swapped:
            for n, row in zip(xref.numbers, xref.rows):
                if row[0] == 2 and row[1] == stream and n in (a, b):
                    row[2] = 0 if n == a else 1
        if HEADER.search(out, xref.end):
            return None
        out = out[:xref.start] + xref.encoded() + out[xref.end:]
    return out, True


def shown_pages(data):
    """Page object numbers in order, as qpdf shows them (it reads encrypted files too)."""
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "in.pdf"
        source.write_bytes(data)
        run = subprocess.run(["qpdf", "--show-pages", str(source)], capture_output=True)
    return [int(m.group(1)) for m in re.finditer(rb"page \d+: (\d+) \d+ R", run.stdout)]


def rows_index_off(data, every):
    """Compressed rows of the cross-reference stream pointing at the next member of their object
    stream (the previous one for the last): page 2's row, or with `every` all of them. Intact."""
    offset = single_section(data)
    if offset is None or data.startswith(b"xref", offset):
        return None
    xref = XrefStream(data, offset)
    if HEADER.search(data, xref.end):
        return None
    members = {}
    for row in xref.rows:
        if row[0] == 2:
            members[row[1]] = max(members.get(row[1], 0), row[2] + 1)
    pages = shown_pages(data)
    chosen = None if every else (pages[1] if len(pages) > 1 else None)
    if not every and (chosen is None or xref.row_of(chosen) is None or xref.rows[xref.row_of(chosen)][0] != 2):
        return None
    for n, row in zip(xref.numbers, xref.rows):
        if row[0] == 2 and (every or n == chosen) and members[row[1]] > 1:
            row[2] = row[2] + 1 if row[2] + 1 < members[row[1]] else row[2] - 1
    return data[:xref.start] + xref.encoded() + data[xref.end:], True


def encrypted_trailer_lost(data, cut):
    """An encrypted file (its security dictionary named by the last trailer) with every table and trailer
    removed, or cut just before its last trailer: the key cannot be derived without the trailer's /ID."""
    _, trailer = last_trailer(data)
    if not trailer or b"/Encrypt" not in trailer:
        return None
    if not cut:
        removed = no_xref(data)
        return (removed[0], False, "-", "outcome=encrypted") if removed else None
    offset, _ = last_trailer(data)
    at = data.rfind(b"trailer") if data.startswith(b"xref", offset) else offset
    return data[:at], False, "-", "outcome=encrypted"


def linearized_table_blanked(data):
    """A linearized file's first-page section (the one at its start) blanked: a classic table's entries
    turned to spaces, its trailer kept; a cross-reference stream's data zeroed, its dictionary kept."""
    if b"/Linearized" not in data[:1024]:
        return None
    m = re.compile(rb"xref\r?\n").search(data, 0, 4096)
    end = data.find(b"trailer", m.end()) if m else -1
    if end >= 0:
        return data[:m.end()] + re.sub(rb"[^\r\n]", b" ", data[m.end():end]) + data[end:], True
    for header, body, stop in sorted(top_level(data).values()):
        if header > 4096:
            break
        if re.search(rb"/Type\s*/XRef", dictionary_of(data, body, stop)):
            start = re.compile(rb"stream\r?\n").search(data, body, stop).end()
            end = data.rfind(b"endstream", start, stop)
            return data[:start] + bytes(end - start) + data[end:], True
    return None


def update_trailer_damaged(data, rng):
    """An update (the catalog written again) whose trailer dictionary was overwritten with random bytes."""
    base = with_classic(data)
    offset, trailer = last_trailer(base) if base else (None, None)
    root = ref_in(trailer, b"Root")
    body = object_bodies(base).get(root) if root is not None else None
    if body is None or not base.startswith(b"xref", offset):
        return None
    out = appended_update(base, {root: body}, offset)
    start = out.find(b"<<", out.rfind(b"trailer"))
    end = out.rfind(b">>") + 2
    return out[:start] + bytes(rng.randrange(256) for _ in range(end - start)) + out[end:], True


def startxref_zero(data):
    at = data.rfind(b"startxref")
    m = re.compile(rb"\s*(\d+)").match(data, at + len(b"startxref")) if at >= 0 else None
    if not m or m.group(1) == b"0":
        return None
    return data[:m.start(1)] + b"0".ljust(len(m.group(1))) + data[m.end(1):], True


def page_deleted_xrefstm_lost(data, packed):
    """(file, the update written whole): an update, in a cross-reference stream, that takes page 2 out of
    its node's /Kids (every /Count above one lower), its objects top level or with `packed` in an object
    stream, then every cross-reference stream and startxref lost. Readers show one page fewer (-1); the
    original to compare with is the update whole."""
    base = with_objstm(data)
    leaves = page_leaves(base) if base else []
    if len(leaves) < 3 or leaves[1][1] is None or base.startswith(b"xref", last_trailer(base)[0] or 0):
        return None
    bodies = object_bodies(base)
    page, node = leaves[1]
    parents = {}
    for n, body in bodies.items():
        kids = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
        for m in re.finditer(REF, kids.group(1) if kids else b""):
            parents[int(m.group(1))] = n
    objects = {node: re.sub(rb"/Kids\s*\[([^\]]*)\]", lambda m: b"/Kids [" + re.sub(
        rb"(?<![0-9])%d\s+0\s+R" % page, b"", m.group(1)).strip() + b"]", bodies[node], count=1)}
    walk = node
    for _ in range(64):
        if walk is None:
            break
        body = objects.get(walk, bodies[walk])
        objects[walk] = re.sub(rb"/Count\s+(\d+)", lambda m: b"/Count %d" % (int(m.group(1)) - 1), body, count=1)
        walk = parents.get(walk)
    updated = objstm_update(base, objects)[0] if packed else appended_update(base, objects, last_trailer(base)[0])
    removed = no_xref(updated) if updated else None
    return (removed[0], True, "-1", updated) if removed else None


def xrefstm_cut(data):
    """A file whose catalog stands in an object stream, cut half way through its cross-reference stream."""
    base = with_objstm(data)
    offset = single_section(base) if base else None
    if offset is None or base.startswith(b"xref", offset):
        return None
    _, trailer = last_trailer(base)
    if ref_in(trailer, b"Root") in top_level(base):
        return None
    xref = XrefStream(base, offset)
    return base[:(xref.start + xref.end) // 2], True


# ---- the damages of text that quotes object syntax, cut objects, security dictionaries, generations,
# hybrid files, reverted revisions and deleted information ----

def along_road(updated, road):
    """(file, intact, change, the file whole) of a file whose objects stand whole, its cross-reference
    damaged as the road says: "intact" (none), "xref-lost" (the last section removed), "startxref-wrong",
    "shifted" (every offset after the middle off), "trailer-removed" (the last trailer cut out) or "no-xref"
    (every table, trailer and startxref removed)."""
    if updated is None:
        return None
    if road == "intact":
        damaged = updated
    elif road == "xref-lost":
        damaged = xref_removed(updated)
    elif road == "startxref-wrong":
        damaged = startxref_wrong(updated)
    elif road == "shifted":
        damaged = shifted(updated)
        # The line inserted may fall inside an object.
        return None if damaged is None else (damaged, intact(updated, damaged), "+0", updated)
    elif road == "trailer-removed":
        damaged = trailer_removed(updated)
    else:
        removed = no_xref(updated)
        damaged = removed[0] if removed else None
    return None if damaged is None else (damaged, True, "+0", updated)


def page_one_quote(page, parent):
    return b"%d 0 obj << /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents 99 0 R >> endobj" % (page, parent)


# Titles quoting object syntax, each a balanced literal string: f(page 1, its parent, root page node).
QUOTING_TITLES = {
    "header": lambda p, parent, root: b"(see %d 0 obj here endobj; stream endstream xref trailer startxref)" % p,
    "page1": lambda p, parent, root: b"(see " + page_one_quote(p, parent) + b" here)",
    "page1-cr": lambda p, parent, root: b"(see\r" + page_one_quote(p, parent).replace(b" << ", b"\r<< ").replace(
        b" endobj", b"\rendobj\r") + b" here)",
    "page1-nested": lambda p, parent, root: b"(see (nested \\(escaped (" + page_one_quote(p, parent) + b")) here)",
    "pages": lambda p, parent, root: b"(endobj %d 0 obj << /Type /Pages /Kids [%d 0 R] /Count 1 >> endobj)" % (root, p),
}


def title_quoting(data, quote, road):
    """An update writing the information dictionary (over the one the trailer names, else as a new object)
    whose /Title quotes object syntax (QUOTING_TITLES), along a road (along_road)."""
    leaves = page_leaves(data)
    root = root_pages(data)
    target = info_to_update(data)
    if not leaves or root is None or target is None:
        return None
    page, parent = leaves[0]
    offset, info = target
    title = QUOTING_TITLES[quote](page, parent or root[0], root[0])
    body = b"<< /Title " + title + b" /Author (damage_pdf.py) >>"
    return along_road(appended_update(data, {info: body}, offset, info=info), road)


def annotation_quoting(data, road):
    """An update giving page 1 a hidden text annotation whose /Contents quotes page 2's content stream
    object with other text ("endstream endobj N 0 obj ... (FAKE) ... endobj"), along a road."""
    base = with_top_level_pages(data)
    leaves = page_leaves(base) if base else []
    if len(leaves) < 2:
        return None
    bodies = object_bodies(base)
    contents = re.search(rb"/Contents\s*\[?\s*" + REF, bodies.get(leaves[1][0], b""))
    offset, _ = last_trailer(base)
    found = update_keys(base, offset or 0)
    page = bodies.get(leaves[0][0], b"").strip()
    if not contents or found is None or not page.endswith(b">>"):
        return None
    annotation = found[0]
    if re.search(rb"/Annots\s*\[", page):
        page = re.sub(rb"/Annots\s*\[", b"/Annots [%d 0 R " % annotation, page, count=1)
    elif b"/Annots" in page:
        return None
    else:
        page = page[:-2] + b" /Annots [%d 0 R] >>" % annotation
    quote = (b"(quoted: endstream endobj %s 0 obj << /Length 44 >> stream\nBT /F1 12 Tf 72 700 Td (FAKE) Tj ET\n"
             b"endstream endobj)" % contents.group(1))
    objects = {leaves[0][0]: page,
               annotation: b"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 2 /Contents " + quote + b" >>"}
    return along_road(appended_update(base, objects, offset), road)


def first_contents_dictionary(data, entries, road):
    """entries written into the dictionary of page 1's first content stream (in place, later offsets moved;
    in an update where the file has several sections), along a road."""
    span = first_page_contents(data)
    if span is None:
        return None
    header, body, stop = span
    keyword = data.find(b"stream", body, stop)
    head = data[body:keyword] if keyword >= 0 else b""
    closed = head.rstrip()
    if not closed.endswith(b">>"):
        return None
    head = closed[:-2].rstrip() + b" " + entries + b" >>" + head[len(closed):]
    changed = respliced(data, [(body, keyword, head)])
    if changed is None:
        number = int(HEADER.match(data, header).group(1))
        changed = appended_update(data, {number: head + data[keyword:stop - len(b"endobj")]}, last_trailer(data)[0])
    return along_road(changed, road)


NAMES_AS_KEYWORDS = b"/endobj /endstream /endstream /endobj"


def string_quoting_page(data):
    leaves = page_leaves(data)
    if not leaves:
        return None
    return b"/Note (endstream endobj " + page_one_quote(leaves[0][0], leaves[0][1] or 0) + b" stream)"


def contents_cut_then_update(data):
    """Page 2's content stream cut after its dictionary and "stre", and the objects after it written again by
    an update (with the keys of the lost trailer) right after the cut: page 2 is lost, the rest whole."""
    base = with_top_level_pages(data)
    leaves = page_leaves(base) if base else []
    if len(leaves) < 3:
        return None
    contents = re.search(rb"/Contents\s*\[?\s*" + REF, object_bodies(base).get(leaves[1][0], b""))
    span = top_level(base).get(int(contents.group(1))) if contents else None
    keyword = re.compile(rb"stream\r?\n").search(base, span[1], span[2]) if span else None
    if keyword is None:
        return None
    cut = keyword.start() + len(b"stre")
    offset = single_section(base)
    top = top_level(base)
    if offset is not None:
        starts = {n: at for n, at in listed_offsets(base, offset).items() if at > cut}
    else:
        starts = {n: span[0] for n, span in top.items() if span[0] > cut}
    objects = {}
    for n, at in starts.items():
        header = HEADER.match(base, at)
        end = base.find(b"endobj", header.end()) if header else -1
        body = base[header.end():end] if end >= 0 else b""
        if end < 0 or re.search(rb"/Type\s*/XRef", dictionary_of(base, header.end(), end)):
            continue
        objects[n] = body
    if not objects:
        return None
    return appended_update(base, objects, last_trailer(base)[0], onto=base[:cut]), False


def objects_joined(data):
    """Every table, trailer and startxref removed, and each object's header put on the line its previous
    object ends on ("endobj 2 0 obj << ..."): only the space between objects changes."""
    removed = no_xref(data)
    if removed is None:
        return None
    joined = re.sub(rb"endobj[ \t\r\n]+(?=\d+\s+\d+\s+obj\b)", b"endobj ", removed[0])
    return joined, removed[1]


# A Standard security dictionary (RC4, 40 bits) of no particular file: as unlocking tools leave one behind.
SECURITY = (b"<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44"
            b" /O <" + bytes(range(0x11, 0x31)).hex().encode() + b"> /U <" + bytes(range(0x41, 0x61)).hex().encode()
            + b"> >>")


def orphan_security(data, road):
    """An update adding a Standard security dictionary that no trailer names, along a road."""
    offset, _ = last_trailer(data)
    found = update_keys(data, offset or 0)
    if found is None:
        return None
    return along_road(appended_update(data, {found[0]: SECURITY}, offset), road)


def encrypt_dangling(data, road):
    """/Encrypt naming an object that does not exist written into the last trailer (or cross-reference
    stream dictionary), where nothing after it has an offset; along a road."""
    offset, trailer = last_trailer(data)
    size = re.search(rb"/Size\s+(\d+)", trailer or b"")
    if offset is None or not size or b"/Encrypt" in trailer:
        return None
    classic = data.startswith(b"xref", offset)
    at = data.find(b"<<", data.find(b"trailer", offset) if classic else offset)
    if at < 0 or HEADER.search(data, at if classic else XrefStream(data, offset).end):
        return None
    return along_road(data[:at + 2] + b" /Encrypt %d 0 R" % (int(size.group(1)) + 50) + data[at + 2:], road)


def encrypt_older_only(data, rng):
    """An encrypted file given an update (its root page node written again, byte for byte) whose trailer
    lacks /Encrypt; with rng, the update's table overwritten with random bytes."""
    _, trailer = last_trailer(data)
    root = root_pages(data)
    if not trailer or b"/Encrypt" not in trailer or root is None:
        return None
    updated = appended_update(data, {root[0]: root[1]}, last_trailer(data)[0])
    return (updated if rng is None else xref_overwritten(updated, rng)), True


def encrypt_line_free(data):
    """A classic table "0 N" whose first free line is lost and a free line added where the /Encrypt object's
    line was: the numbers before it read one line off, /Encrypt reads free."""
    offset, trailer = last_trailer(data)
    number = ref_in(trailer, b"Encrypt")
    if number is None or offset is None or not data.startswith(b"xref", offset):
        return None
    entries = classic_entries(data, offset)
    if sorted(entries) != list(range(len(entries))) or number not in entries:
        return None
    lines = [data[entries[n]:entries[n] + 20] for n in range(len(entries))]
    free = next((k for k, line in enumerate(lines) if line[17:18] == b"f"), None)
    if free is None or free >= number:
        return None
    lines = lines[:free] + lines[free + 1:number + 1] + [b"0000000000 00001 f \n"] + lines[number + 1:]
    start, end = entries[0], entries[len(entries) - 1] + 20
    return data[:start] + b"".join(lines) + data[end:], True


def catalog_generation(data, generation):
    """Generation 1: an update writing the catalog again as "N 1 obj" (/Root N 1 R), its table lost.
    Otherwise: the catalog's header given that generation in place (made top level first), no table."""
    offset, trailer = last_trailer(data)
    root = ref_in(trailer, b"Root")
    if root is None:
        return None
    if generation == 1:
        body = object_bodies(data).get(root)
        updated = appended_update(data, {root: body}, offset, generations={root: 1}) if body else None
        damaged = xref_removed(updated) if updated else None
        return (damaged, True, "+0", updated) if damaged else None
    base = data if root in top_level(data) else qpdf_rewrite(data, "--object-streams=disable")
    root = ref_in(last_trailer(base)[1], b"Root") if base else None
    span = top_level(base).get(root) if base else None
    if span is None:
        return None
    header = HEADER.match(base, span[0])
    renamed = base[:header.start(2)] + str(generation).encode().rjust(len(header.group(2))) + base[header.end(2):]
    removed = no_xref(renamed)
    return (removed[0], True) if removed else None


def hybrid(data, blanked):
    """A hybrid file: the objects of an object-stream file, its cross-reference stream (named by /XRefStm),
    then a classic table listing the top-level objects; with `blanked`, the /XRefStm target turned to spaces."""
    base = with_objstm(data)
    offset = single_section(base) if base else None
    if offset is None or base.startswith(b"xref", offset):
        return None
    xref = XrefStream(base, offset)
    if HEADER.search(base, xref.end):
        return None
    out = bytearray(base[:xref.start])
    stream = xref.encoded()
    out += stream + b"\n"
    top = sorted((n, row[1]) for n, row in zip(xref.numbers, xref.rows) if row[0] == 1)
    table = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    runs = []
    for n, at in top:
        if runs and runs[-1][-1][0] + 1 == n:
            runs[-1].append((n, at))
        else:
            runs.append([(n, at)])
    for run in runs:
        out += b"%d %d\n" % (run[0][0], len(run)) + b"".join(b"%010d 00000 n \n" % at for _, at in run)
    keys = b" ".join(m.group(0) for key in (rb"/Root\s+" + REF, rb"/Info\s+" + REF, rb"/ID\s*\[[^\]]*\]")
                     for m in [re.search(key, xref.head)] if m)
    size = re.search(rb"/Size\s+(\d+)", xref.head).group(1)
    out += b"trailer\n<< /Size %s %s /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, keys, xref.start, table)
    whole = bytes(out)
    if not blanked:
        return whole, True
    return whole[:xref.start] + b" " * len(stream) + whole[xref.start + len(stream):], True, "+0", whole


def revisions_reverted(data):
    """Three revisions: page 1 blanked by an update, then given back by a newer one that points page 1's line
    at its first copy again; that newest table lists every object in one subsection and carries one stray
    duplicate line after page 1's (later lines one off)."""
    base = qpdf_rewrite(data, "--object-streams=disable")
    leaves = page_leaves(base) if base else []
    top = top_level(base) if base else {}
    if not leaves or leaves[0][0] not in top or single_section(base) is None:
        return None
    page = leaves[0][0]
    body = base[top[page][1]:top[page][2] - len(b"endobj")]
    m = re.search(rb"/Contents\s*(\[[^\]]*\]|\d+\s+\d+\s+R)", body)
    if not m:
        return None
    offsets = listed_offsets(base, last_trailer(base)[0])
    second = appended_update(base, {page: body[:m.start()] + b"/Contents []" + body[m.end():]}, last_trailer(base)[0])
    note = update_keys(second, 0)[0]
    third = appended_update(second, {note: b"<< /Note (third revision) >>"}, last_trailer(second)[0])
    section = last_trailer(third)[0]
    offsets.update(listed_offsets(third, section))
    size = note + 1
    stray = (page + size) // 2
    if not page < stray < size - 1:
        return None
    lines = [b"0000000000 65535 f \n" if n == 0 else b"%010d 00000 n \n" % offsets[n] if n in offsets
             else b"0000000000 00001 f \n" for n in range(size)]
    whole = third[:section] + b"xref\n0 %d\n" % size + b"".join(lines) + third[third.find(b"trailer", section):]
    lines.insert(stray + 1, lines[stray])
    damaged = third[:section] + b"xref\n0 %d\n" % size + b"".join(lines) + third[third.find(b"trailer", section):]
    return damaged, True, "+0", whole


def info_deleted(data):
    """Three revisions: an update writing an information dictionary, then one freeing its object and
    dropping /Info; startxref broken. The original (the newest revision) has no information."""
    target = info_to_update(data)
    if target is None:
        return None
    offset, info = target
    second = appended_update(data, {info: b"<< /Title (Information an update deleted) /Author (bench) >>"},
                             offset, info=info)
    third = appended_update(second, {info: None}, last_trailer(second)[0], info=False)
    damaged = startxref_wrong(third)
    return (damaged, True, "+0", third) if damaged else None


def font_programs(data):
    """[(header, body, endobj end)] of the top-level embedded font programs longer than 1.5 KB, in file order."""
    numbers = {int(m.group(1)) for body in object_bodies(data).values()
               for m in re.finditer(rb"/FontFile[23]?\s+" + REF, body)}
    top = top_level(data)
    return sorted(top[n] for n in numbers if n in top and top[n][2] - top[n][0] > 1536)


def font_zeroed(data):
    """512 bytes zeroed from just after the first font program's "N 0 obj" into its stream data: the
    header survives, its dictionary does not (a zeroed sector)."""
    fonts = font_programs(data)
    if not fonts:
        return None
    at = HEADER.match(data, fonts[0][0]).end()
    return data[:at] + bytes(512) + data[at + 512:], False


def halves_swapped_in_font(data):
    """The file's halves swapped at the 4 KB boundary nearest its middle that cuts a font program."""
    cuts = [b for header, _, stop in font_programs(data) for b in range((header // 4096 + 1) * 4096, stop, 4096)]
    if not cuts:
        return None
    at = min(cuts, key=lambda b: abs(b - len(data) // 2))
    return data[at:] + data[:at], False


# ---- strings that lost their ")", trailer text inside strings and data, header forms, data holding
# "endobj" (made only when named: a few originals take them) ----

# (object put before the file's first object, object put before its cross-reference section): the first
# opens a string that only the second's ")" balances, so that reading it as one string would swallow
# every page.
LOST_CLOSE = {
    "title-lost-close": (b"<< /Title (Hello /Producer (x) >>", b"<< /Author (Smiley :-)) >>"),
    "stray-open-in-dict": (b"<< /A ( /B 1 >>", b"<< /C (a)) >>"),
    "strean-open-in-data": (b"<< /Length 6 >>\nstrean\n\x01\xf0(\x02\x9a\n\nendstream", b"<< /T /LT) >>"),
}


def lost_close(data, kind, road):
    """The two objects of LOST_CLOSE[kind], numbered past /Size and listed nowhere, put before the first
    object and before the cross-reference section (offsets moved to match), along a road. The original is
    that file with its sound table."""
    offset = single_section(data)
    first = HEADER.search(data)
    size = re.search(rb"/Size\s+(\d+)", last_trailer(data)[1] or b"")
    if offset is None or first is None or not size or first.start() == 0 or offset == 0:
        return None
    if data[first.start() - 1] not in b"\r\n" or data[offset - 1] not in b"\r\n":
        return None
    number = int(size.group(1)) + 10
    before, after = LOST_CLOSE[kind]
    # Inserted in front of the line end before each place, so that the object there moves with its offset.
    sound = respliced(data, [(first.start() - 1, first.start() - 1, b"\n%d 0 obj\n%s\nendobj" % (number, before)),
                             (offset - 1, offset - 1, b"\n%d 0 obj\n%s\nendobj" % (number + 1, after))])
    return along_road(sound, road)


BENCH_FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def page_one_drawing(data, content, kind, resource):
    """An update giving page 1 a further content stream `content` (no filter) that draws the resource
    /Bench0 of kind b"Font" or b"XObject", whose object is `resource` (an object body); None where page 1
    takes its resources from a parent node. Returns (file, number of the resource)."""
    leaves = page_leaves(data)
    offset, trailer = last_trailer(data)
    found = update_keys(data, offset or 0)
    if not leaves or found is None:
        return None
    bodies = object_bodies(data)
    page = leaves[0][0]
    body = bodies.get(page, b"").strip()
    contents = re.search(rb"/Contents\s*(\[[^\]]*\]|\d+\s+\d+\s+R)", body)
    if not contents:
        return None
    stream, number = found[0], found[0] + 1
    objects = {stream: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content), number: resource}
    entry = b" /Bench0 %d 0 R " % number

    def with_entry(dictionary, at):
        """The resource dictionary starting at `at` in `dictionary` with the entry added."""
        sub = re.compile(rb"/" + kind + rb"\s*(<<|(\d+)\s+\d+\s+R)").search(dictionary, at)
        if sub and sub.group(2):
            held = bodies.get(int(sub.group(2)), b"").strip()
            if not held.startswith(b"<<"):
                return None
            objects[int(sub.group(2))] = b"<<" + entry + held[2:]
            return dictionary
        if sub:
            return dictionary[:sub.end()] + entry + dictionary[sub.end():]
        open_at = dictionary.find(b"<<", at)
        return dictionary[:open_at + 2] + b" /" + kind + b" <<" + entry + b">>" + dictionary[open_at + 2:]

    held = re.search(rb"/Resources\s+(\d+)\s+\d+\s+R", body)
    direct = re.search(rb"/Resources\s*<<", body)
    if held:
        resources = bodies.get(int(held.group(1)), b"").strip()
        changed = with_entry(resources, 0) if resources.startswith(b"<<") else None
        if changed is None:
            return None
        objects[int(held.group(1))] = changed
    elif direct:
        body = with_entry(body, direct.start())
        if body is None:
            return None
    else:
        return None
    contents = re.search(rb"/Contents\s*(\[[^\]]*\]|\d+\s+\d+\s+R)", body)
    listed = contents.group(1).strip(b"[]").strip()
    body = body[:contents.start()] + b"/Contents [%s %d 0 R]" % (listed, stream) + body[contents.end():]
    objects[page] = body
    return appended_update(data, objects, offset), number


def page_text_quotes_trailer(data, road):
    """Page 1 given a line of text showing "trailer << /Encrypt N 0 R >>" (N the font it is drawn with),
    in a content stream without a filter, along a road."""
    made = page_one_drawing(data, b"", b"Font", BENCH_FONT)
    if made is None:
        return None
    text = b"q BT /Bench0 9 Tf 36 14 Td (trailer << /Encrypt %d 0 R >>) Tj ET Q" % made[1]
    return along_road(page_one_drawing(data, text, b"Font", BENCH_FONT)[0], road)


def image_data_holding_endobj():
    """16 by 16 RGB samples holding a line "endobj" 300 bytes in."""
    samples = bytearray((i * 37 + 11) % 251 for i in range(768))
    samples[300:308] = b"\nendobj\n"
    return bytes(samples)


def image_length_short(data, road):
    """Page 1 given an image (no filter) whose samples hold "endobj", its /Length 7 bytes short, along a
    road; the original has the right /Length."""
    samples = image_data_holding_endobj()
    def image(length):
        return (b"<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB"
                b" /BitsPerComponent 8 /Length %d >>\nstream\n" % length + samples + b"\nendstream")
    made = page_one_drawing(data, b"q 48 0 0 48 36 36 cm /Bench0 Do Q", b"XObject", image(len(samples)))
    if made is None:
        return None
    sound = made[0]
    short = sound.replace(image(len(samples)), image(len(samples) - 7), 1)
    damaged = along_road(short, road)
    return None if damaged is None else damaged[:3] + (sound,)


def attached_trailer_names_page(data, road):
    """A PDF attached uncompressed whose own trailer says "/Info P 0 R", P being page 1 of the file, along
    a road."""
    leaves = page_leaves(data)
    if not leaves:
        return None
    inner = (b"%%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R /Info %d 0 R >>\n%%%%EOF\n"
             % leaves[0][0])
    made = with_attachment(data, inner)
    return None if made is None else along_road(made[0], road)


def info_encryption_note(data, road):
    """An update writing the information dictionary (over the one the trailer names, else as a new object)
    with an /EncryptionNote entry, along a road."""
    target = info_to_update(data)
    if target is None:
        return None
    offset, info = target
    body = object_bodies(data).get(info, b"<< /Producer (damage_pdf.py) >>").strip()
    if not body.endswith(b">>"):
        return None
    body = body[:-2] + b" /EncryptionNote (this copy is not encrypted) >>"
    return along_road(appended_update(data, {info: body}, offset, info=info), road)


def page_header_form(data, form):
    """Every table, trailer and startxref removed, and page 1's header written "+N 0 obj" (form "plus") or
    "N 0 %c<line end>obj" (form "comment"), as the parser reads them. The original is the file whole."""
    base = with_top_level_pages(data)
    leaves = page_leaves(base) if base else []
    top = top_level(base) if base else {}
    if not leaves or leaves[0][0] not in top:
        return None
    page = leaves[0][0]
    header = HEADER.match(base, top[page][0])
    written = b"+%d 0 obj" % page if form == "plus" else b"%d 0 %%c\nobj" % page
    changed = respliced(base, [(header.start(), header.end(), written)])
    removed = no_xref(changed) if changed else None
    return None if removed is None else (removed[0], True, "+0", base)


def named_kinds(data):
    """The damages of this section, each made only when named: {name: maker}."""
    kinds = {}
    for kind in LOST_CLOSE:
        for road in ("startxref-wrong", "shifted", "trailer-removed", "no-xref"):
            if kind != "title-lost-close" and road in ("shifted", "trailer-removed"):
                continue
            kinds[f"{kind}-{road}"] = lambda kind=kind, road=road: lost_close(data, kind, road)
    for road in ("startxref-wrong", "no-xref"):
        kinds[f"page-text-quotes-trailer-{road}"] = lambda road=road: page_text_quotes_trailer(data, road)
        kinds[f"attached-trailer-names-page-{road}"] = lambda road=road: attached_trailer_names_page(data, road)
        kinds[f"info-encryption-note-{road}"] = lambda road=road: info_encryption_note(data, road)
    kinds["page-header-plus-no-xref"] = lambda: page_header_form(data, "plus")
    kinds["page-header-comment-no-xref"] = lambda: page_header_form(data, "comment")
    for road in ("intact", "startxref-wrong", "no-xref"):
        kinds[f"image-length-short-endobj-{road}"] = lambda road=road: image_length_short(data, road)
    return kinds


# ---- hand-made documents: text that only looks like an object, and document-level content ----

PAGE_TEXT = (b"BT /F1 20 Tf 72 720 Td (%s page of the hand-made document) Tj 0 -30 Td /F1 12 Tf "
             b"(Its outline, form fields, attachment and information dictionary are checked too.) Tj ET\n")
# A page dictionary without content: taken for page 1, it shows a blank page.
FAKE_PAGE = b"10 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"


def document_objects(attached=b"Notes kept with the document.\n", inline=b"", image=None):
    """{number: body} of a three-page document with an outline of three items, two text fields on page 3,
    an attached text and a full information dictionary; numbers leave gaps (3, 4, 6-9, ...). inline is
    drawn on page 2, and so is image (grey samples), as an image object 61 where given."""
    names = (b"First", b"Second", b"Third")
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /PageMode /UseOutlines"
           b" /AcroForm << /Fields [30 0 R 31 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>"
           b" /Names << /EmbeddedFiles << /Names [(notes.txt) 41 0 R] >> >> >>",
        2: b"<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>",
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        20: b"<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 3 >>",
        30: b"<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /P 12 0 R /F 4"
            b" /DA (/Helv 12 Tf 0 g) >>",
        31: b"<< /FT /Tx /T (city) /V (Leeds) /Type /Annot /Subtype /Widget /Rect [72 560 300 580] /P 12 0 R /F 4"
            b" /DA (/Helv 12 Tf 0 g) >>",
        41: b"<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 40 0 R >> >>",
        50: b"<< /Title (Hand-made test \\(three pages\\)) /Author (Bench) /Subject (Locator) /Keywords (fake headers)"
            b" /Creator (damage_pdf.py) /Producer (bench) >>",
        60: b"<< /Note (unused) >>",
    }
    for k in range(3):
        text = PAGE_TEXT % names[k]
        drawn = k == 1 and image is not None
        if k == 1:
            text += inline + (b"q 40 0 0 2 500 60 cm /Im1 Do Q\n" if drawn else b"")
        objects[10 + k] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                           b" /Resources << /Font << /F1 5 0 R >>%s >>%s >>" % (
                               13 + k, b" /XObject << /Im1 61 0 R >>" if drawn else b"",
                               b" /Annots [30 0 R 31 0 R]" if k == 2 else b""))
        objects[13 + k] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text) + 1, text)
        siblings = (b" /Prev %d 0 R" % (20 + k) if k else b"") + (b" /Next %d 0 R" % (22 + k) if k < 2 else b"")
        objects[21 + k] = b"<< /Title (Chapter %s) /Parent 20 0 R%s /Dest [%d 0 R /Fit] >>" % (names[k], siblings, 10 + k)
    if image is not None:
        objects[61] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height 1 /BitsPerComponent 8"
                       b" /ColorSpace /DeviceGray /Length %d >>\nstream\n%s\nendstream" % (len(image), len(image), image))
    objects[40] = b"<< /Type /EmbeddedFile /Subtype /text#2Fplain /Length %d >>\nstream\n%s\nendstream" % (
        len(attached), attached)
    return objects


def written(objects, xref="classic", size=None, after=None, garbled=None, rng=None):
    """The file of objects ({number: body}) in ascending order, `after` ({number: bytes}) written right after
    an object; xref "classic" (one subsection per run of numbers), "stream" (a cross-reference stream with
    /Index runs) or None; size overrides /Size; garbled: the entry of that number overwritten with bytes
    drawn from rng."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    where = {}
    for n in sorted(objects):
        where[n] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (n, objects[n])
        out += (after or {}).get(n, b"")
    top = max(where) + 1
    keys = b"/Root 1 0 R /Info 50 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]"
    runs = []
    for n in [0] + sorted(where):
        if runs and runs[-1][0] + runs[-1][1] == n:
            runs[-1][1] += 1
        else:
            runs.append([n, 1])
    if xref == "classic":
        table = len(out)
        out += b"xref\n"
        for first, count in runs:
            out += b"%d %d\n" % (first, count)
            for n in range(first, first + count):
                entry = b"0000000000 65535 f \n" if n == 0 else b"%010d 00000 n \n" % where[n]
                if n == garbled:
                    entry = bytes(rng.choice(b"0123456789 nf\x00\xff") for _ in range(18)) + b"\r\n"
                out += entry
        out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (size or top, keys, table)
    elif xref == "stream":
        table = len(out)
        runs[-1][1] += 1 if runs[-1][0] + runs[-1][1] == top else 0
        if runs[-1][0] + runs[-1][1] != top + 1:
            runs.append([top, 1])
        where[top] = table
        rows = b"".join(b"\x00\x00\x00\x00\xff\xff" if n == 0 else b"\x01" + where[n].to_bytes(4, "big") + b"\x00"
                        for first, count in runs for n in range(first, first + count))
        index = b" ".join(b"%d %d" % (first, count) for first, count in runs)
        out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Index [%s] %s /Length %d >>\nstream\n" % (
            top, size or top + 1, index, keys, len(rows))
        out += rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % table
    return bytes(out)


def info_extended(objects, entries):
    objects[50] = objects[50][:-2] + entries
    return objects


def inline_image(data):
    """An inline image (one row of grey samples) whose samples are `data`, drawn small in a corner."""
    return b"q 40 0 0 2 500 40 cm BI /W %d /H 1 /BPC 8 /CS /G ID\n%s\nEI Q\n" % (len(data), data)


LISTING = (b"A listing quoted from a PDF file:\n13 0 obj\n<< /Length 20 >>\nstream\nBT (quoted) Tj ET\n"
           b"endstream endobj 13 0 obj (FAKE) endobj\n%%EOF\n")


def handmade_documents():
    """[(name, file bytes, original[, intact])] of hand-made files of three pages: undamaged files holding text that
    looks like object 10 (page 1) or 13 (its content) standing after the real one, and copies of them with
    one unrelated entry unreadable or with no table; the original is the same objects with a sound table.
    The document itself, "forms", is an original to damage like those of other producers."""
    rng = random.Random("handmade")
    comment = b"% " + FAKE_PAGE.replace(b"\n", b" ") + b"\n"
    in_string = b" /Comments (kept\n" + FAKE_PAGE + b" with \\) escaped and (nested) parentheses) >>"
    fake_image = b"endstream endobj\n" + FAKE_PAGE
    forms = document_objects()
    with_string = info_extended(document_objects(), in_string)
    with_image = document_objects(inline=inline_image(fake_image))
    with_listing = document_objects(attached=LISTING)
    with_samples = document_objects(image=b"endstream endobj 13 0 obj (FAKE) endobj\n")
    return [
        ("forms", written(forms), None),
        ("fake-header-in-string-size-large", written(with_string, size=90), written(with_string)),
        ("fake-header-in-comment-sparse", written(forms, after={20: comment}), written(forms)),
        ("fake-header-in-inline-image-entry-bad", written(with_image, garbled=60, rng=rng), written(with_image)),
        ("fake-endstream-in-attachment-entry-bad", written(with_listing, garbled=60, rng=rng), written(with_listing)),
        ("fake-endstream-in-image-entry-bad", written(with_samples, garbled=60, rng=rng), written(with_samples)),
        ("fake-endstream-in-attachment-no-xref", written(with_listing, xref=None), written(with_listing)),
        ("fake-endstream-in-attachment-index-sparse", written(with_listing, xref="stream"), written(with_listing)),
    ] + quoting_documents()


def with_info(objects, title):
    objects[50] = b"<< /Title " + title + b" /Author (Bench) /Creator (damage_pdf.py) /Producer (bench) >>"
    return objects


def on_one_line(objects):
    """The file of objects ({number: body}) with every header after the previous object's endobj on the same
    line ("endobj 2 0 obj << ..."), no table and no trailer."""
    return b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" + b" ".join(
        b"%d 0 obj %s endobj" % (n, objects[n]) for n in sorted(objects)) + b"\n"


def quoting_documents():
    """[(name, file bytes, original, intact)] of hand-made files of three pages whose strings and names quote
    object syntax (the information dictionary, an annotation, a content stream's dictionary), whose objects
    stand on one line, or whose page 2 content stream is cut and followed by an update."""
    page = b"10 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 99 0 R >> endobj"
    titles = {
        "title-quotes-page1-no-xref": (b"(see " + page + b" here)", None),
        "title-quotes-pages-startxref-wrong": (
            b"(see endobj 2 0 obj << /Type /Pages /Kids [10 0 R] /Count 1 >> endobj here)", "startxref"),
        "title-quotes-page1-cr-startxref-wrong": (b"(see\r" + page.replace(b" << ", b"\r<< ").replace(
            b" endobj", b"\rendobj\r") + b" here)", "startxref"),
        "title-quotes-page1-nested-startxref-wrong": (b"(see (nested \\(escaped (" + page + b")) here)", "startxref"),
    }
    made = []
    for name, (title, road) in titles.items():
        objects = with_info(document_objects(), title)
        sound = written(objects)
        made.append((name, written(objects, xref=None) if road is None else startxref_wrong(sound), sound, True))
    annotated = document_objects()
    annotated[10] = annotated[10][:-2] + b" /Annots [32 0 R] >>"
    annotated[32] = (b"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 2 /Contents (quoted: endstream endobj"
                     b" 14 0 obj << /Length 44 >> stream\nBT /F1 12 Tf 72 700 Td (FAKE) Tj ET\nendstream endobj) >>")
    made.append(("annot-quotes-stream-startxref-wrong", startxref_wrong(written(annotated)), written(annotated), True))
    named = document_objects()
    named[13] = named[13].replace(b"<< /Length", b"<< /endobj /endstream /endstream /endobj /Length", 1)
    made.append(("stream-dict-names-endobj-no-xref", written(named, xref=None), written(named), True))
    forms = document_objects()
    made.append(("objects-on-one-line-no-xref", on_one_line(forms), written(forms), True))
    # Page 2's content (14) cut after "stre"; the objects after it come back in an update.
    whole = written(forms)
    cut = whole.find(b"stream", top_level(whole)[14][1]) + len(b"stre")
    later = {n: body for n, body in forms.items() if n > 14}
    made.append(("stream-cut-then-update", appended_update(whole, later, last_trailer(whole)[0], onto=whole[:cut]),
                 whole, False))
    return made


def write_handmade(out_dir):
    """Writes OUTPUT_DIR/originals/forms.pdf, and each hand-made file as OUTPUT_DIR/handmade__<name>.pdf with
    its original in OUTPUT_DIR/references; prints the lines main() prints for damaged copies."""
    (out_dir / "originals").mkdir(parents=True, exist_ok=True)
    (out_dir / "references").mkdir(parents=True, exist_ok=True)
    for name, data, original, *state in handmade_documents():
        if original is None:
            (out_dir / "originals" / f"{name}.pdf").write_bytes(data)
            continue
        target = f"handmade__{name}.pdf"
        (out_dir / target).write_bytes(data)
        (out_dir / "references" / target).write_bytes(original)
        print(target, "intact" if not state or state[0] else "touched", "+0", f"original=references/{target}")

def main():
    args = sys.argv[1:]
    if args and args[0] == "--handmade":
        write_handmade(Path(args[1]))
        return
    if args and args[0] == "--named-kinds":
        print(" ".join(named_kinds(b"")))
        return
    companion = None
    if args and args[0].startswith("--companion="):
        companion = Path(args.pop(0).split("=", 1)[1]).read_bytes()
    source, out_dir, name = Path(args[0]), Path(args[1]), args[2]
    only = set(args[3:])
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
    # Made only when written, each with its own random draws. A maker gives the damaged bytes, or
    # (bytes, intact), or (bytes, intact, page count change); None where the damage does not apply.
    own = lambda kind: random.Random(name + "/" + kind)  # noqa: E731
    later = {
        "xref-random-5": lambda: entry_runs(data, 5, own("xref-random-5")),
        "xref-random-quarter": lambda: entry_runs(data, 0.25, own("xref-random-quarter")),
        "xref-random-most": lambda: entry_runs(data, 0.8, own("xref-random-most")),
        "xrefstm-flipped": lambda: xrefstm_flipped(data, own("xrefstm-flipped")),
        "xref-nul-block": lambda: nul_block(data, False),
        "xref-nul-block-late": lambda: nul_block(data, True),
        "offset-in-longer-number": lambda: offset_at_longer_number(data, 0),
        "offset-before-longer-number": lambda: offset_at_longer_number(data, 3),
        "update-startxref-cut": lambda: newest_startxref_cut(data),
        "update-objstm": lambda: update_in_objstm(data, None, False),
        "update-objstm-xref-damaged": lambda: update_in_objstm(data, own("update-objstm-xref-damaged"), True),
        "update-objstm-objects-only": lambda: update_in_objstm_objects_only(data),
        "count-zero": lambda: count_changed(data, b"0"),
        "count-negative": lambda: count_changed(data, b"-1"),
        "count-missing": lambda: count_changed(data, None),
        "kids-direct": lambda: kids_direct(data),
        "kids-untyped": lambda: kids_untyped(data),
        "kids-repeated": lambda: kids_repeated(data),
        "trailer-nested": lambda: trailer_nested(data),
        "no-xref-no-trailer": lambda: no_xref(data),
        "stray-huge-numbers": lambda: huge_numbers(data),
        "objstm-uncompressed": lambda: objstm_uncompressed(data, False),
        "objstm-uncompressed-no-xref": lambda: objstm_uncompressed(data, True),
        "objstm-first-plus2": lambda: objstm_first(data, 2),
        "objstm-first-minus2": lambda: objstm_first(data, -2),
        "cut-in-last-objstm": lambda: cut_in_last_objstm(data),
        "block-4k-twice": lambda: block_twice(data, own("block-4k-twice")),
        "halves-swapped": lambda: halves_swapped(data),
        "xref-line-lost-added": lambda: table_damaged(data, line_lost_added),
        "xref-subsection-start": lambda: table_damaged(data, subsection_start),
        "xref-count-low": lambda: table_damaged(data, count_low),
        "update-empty-subsection-first": lambda: update_subsections(data, "first"),
        "update-empty-subsection-middle": lambda: update_subsections(data, "middle"),
        "revisions-newest-count-zero": lambda: update_subsections(data, "revisions"),
        "objstm-pairs-reversed": lambda: objstm_pairs(data, False),
        "objstm-pairs-swapped": lambda: objstm_pairs(data, True),
        "objstm-row-index-off": lambda: rows_index_off(data, False),
        "objstm-every-row-index-off": lambda: rows_index_off(data, True),
        "encrypted-no-xref-no-trailer": lambda: encrypted_trailer_lost(data, False),
        "encrypted-cut-before-trailer": lambda: encrypted_trailer_lost(data, True),
        "linearized-first-table-blanked": lambda: linearized_table_blanked(data),
        "update-trailer-damaged": lambda: update_trailer_damaged(data, own("update-trailer-damaged")),
        "startxref-zero": lambda: startxref_zero(data),
        "update-page-deleted-xrefstm-lost": lambda: page_deleted_xrefstm_lost(data, False),
        "update-objstm-page-deleted-xrefstm-lost": lambda: page_deleted_xrefstm_lost(data, True),
        "objstm-catalog-xrefstm-cut": lambda: xrefstm_cut(data),
        "update-title-quotes-header": lambda: title_quoting(data, "header", "intact"),
        "update-title-quotes-header-xref-lost": lambda: title_quoting(data, "header", "xref-lost"),
        "update-title-quotes-page1": lambda: title_quoting(data, "page1", "intact"),
        "update-title-quotes-page1-xref-lost": lambda: title_quoting(data, "page1", "xref-lost"),
        "update-title-quotes-page1-startxref-wrong": lambda: title_quoting(data, "page1", "startxref-wrong"),
        "update-title-quotes-page1-no-xref": lambda: title_quoting(data, "page1", "no-xref"),
        "update-title-quotes-page1-cr-xref-lost": lambda: title_quoting(data, "page1-cr", "xref-lost"),
        "update-title-quotes-page1-cr-startxref-wrong": lambda: title_quoting(data, "page1-cr", "startxref-wrong"),
        "update-title-quotes-page1-nested-xref-lost": lambda: title_quoting(data, "page1-nested", "xref-lost"),
        "update-title-quotes-page1-nested-startxref-wrong":
            lambda: title_quoting(data, "page1-nested", "startxref-wrong"),
        "update-title-quotes-pages-startxref-wrong": lambda: title_quoting(data, "pages", "startxref-wrong"),
        "update-annot-quotes-stream": lambda: annotation_quoting(data, "intact"),
        "update-annot-quotes-stream-xref-lost": lambda: annotation_quoting(data, "xref-lost"),
        "update-annot-quotes-stream-startxref-wrong": lambda: annotation_quoting(data, "startxref-wrong"),
        "update-annot-quotes-stream-no-xref": lambda: annotation_quoting(data, "no-xref"),
        "contents-dict-names-endobj": lambda: first_contents_dictionary(data, NAMES_AS_KEYWORDS, "intact"),
        "contents-dict-names-endobj-no-xref": lambda: first_contents_dictionary(data, NAMES_AS_KEYWORDS, "no-xref"),
        "contents-dict-string-quotes-page1": lambda: first_contents_dictionary(
            data, string_quoting_page(data) or b"", "intact"),
        "contents-dict-string-quotes-page1-startxref-wrong": lambda: first_contents_dictionary(
            data, string_quoting_page(data) or b"", "startxref-wrong"),
        "contents-dict-string-quotes-page1-no-xref": lambda: first_contents_dictionary(
            data, string_quoting_page(data) or b"", "no-xref"),
        "contents-cut-then-update": lambda: contents_cut_then_update(data),
        "objects-joined-no-xref": lambda: objects_joined(data),
        "orphan-security-dict": lambda: orphan_security(data, "intact"),
        "orphan-security-dict-no-xref": lambda: orphan_security(data, "no-xref"),
        "encrypt-dangling": lambda: encrypt_dangling(data, "intact"),
        "encrypt-dangling-startxref-wrong": lambda: encrypt_dangling(data, "startxref-wrong"),
        "catalog-generation-1-update-xref-lost": lambda: catalog_generation(data, 1),
        "catalog-generation-3-no-xref": lambda: catalog_generation(data, 3),
        "hybrid": lambda: hybrid(data, False),
        "hybrid-xrefstm-blanked": lambda: hybrid(data, True),
        "revisions-newest-reverts-duplicate-line": lambda: revisions_reverted(data),
        "update-info-deleted-startxref-wrong": lambda: info_deleted(data),
        "font-header-zeroed-512": lambda: font_zeroed(data),
        "halves-swapped-in-font": lambda: halves_swapped_in_font(data),
        # Encrypted inputs only.
        "encrypt-only-older-trailer": lambda: encrypt_older_only(data, None),
        "encrypt-only-older-trailer-xref-damaged": lambda: encrypt_older_only(data, own("encrypt-older-xref")),
        "xref-encrypt-line-free": lambda: encrypt_line_free(data),
    }
    if companion is not None:
        later.update({
            "concatenated": lambda: concatenated(data, companion, False),
            "concatenated-objstm": lambda: concatenated(data, companion, True),
            "embedded-pdf": lambda: embedded(data, companion, None),
            "embedded-pdf-no-xref": lambda: embedded(data, companion, "no-xref"),
            "embedded-pdf-offsets-wrong": lambda: embedded(data, companion, "offsets"),
        })
    for damage, make in later.items():
        damages[damage] = make() if not only or damage in only else None
    for damage, make in named_kinds(data).items():
        damages[damage] = make() if damage in only else None
    for damage, damaged in damages.items():
        if damaged is None or (only and damage not in only):
            continue
        made = damaged if isinstance(damaged, tuple) else (damaged,)
        if made[0] is None or made[0] == data:
            continue
        state = made[1] if len(made) > 1 else intact(data, made[0])
        target = out_dir / f"{name}__{damage}.pdf"
        target.write_bytes(made[0])
        extras = []
        for extra in made[2:]:
            if isinstance(extra, bytes):
                # The file to compare with where it is not the input (an update the damage then lost).
                (out_dir / "references").mkdir(exist_ok=True)
                (out_dir / "references" / target.name).write_bytes(extra)
                extra = "original=references/" + target.name
            extras.append(extra)
        if extras and extras[0].startswith(("outcome=", "original=")):
            extras.insert(0, "+0")
        print(target.name, "intact" if state else "touched", *extras)

if __name__ == "__main__":
    main()
