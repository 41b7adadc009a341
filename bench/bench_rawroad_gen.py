#!/usr/bin/env python3
"""Writes a large damaged PDF for the raw-road benchmark.

The file holds a two-level page tree, one content stream per page, many small dictionaries and a few
object streams, then a cross-reference table overwritten with junk and a startxref that points nowhere.
The trailer stays, so a reader that rebuilds the cross-reference from the raw objects still finds /Root.
With --intact the table is written right instead (objects inside object streams are then unlisted).

usage: bench_rawroad_gen.py OUTPUT [--objects N] [--megabytes M] [--intact]
"""
import argparse
import random
import zlib

PAGES_PER_NODE = 100      # kids per intermediate page-tree node
OBJECTS_PER_STREAM = 200  # objects packed into each object stream
STREAMED_SHARE = 10       # one in this many of the small dictionaries goes into an object stream


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--objects", type=int, default=100_000)
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--intact", action="store_true")
    args = parser.parse_args()
    rng = random.Random(7)

    pages = args.objects // 5
    nodes = (pages + PAGES_PER_NODE - 1) // PAGES_PER_NODE
    small = args.objects - 2 - nodes - 2 * pages
    streamed = small // STREAMED_SHARE
    streams = (streamed + OBJECTS_PER_STREAM - 1) // OBJECTS_PER_STREAM
    small -= streams  # the object streams count among the objects
    streamed = min(streamed, small)
    plain = small - streamed
    content_size = max(64, (args.megabytes * 1_000_000 - plain * 110 - pages * 190) // pages)

    numbers = iter(range(1, args.objects + 10))
    catalog, root = next(numbers), next(numbers)
    node_numbers = [next(numbers) for _ in range(nodes)]
    page_numbers = [next(numbers) for _ in range(pages)]
    content_numbers = [next(numbers) for _ in range(pages)]
    plain_numbers = [next(numbers) for _ in range(plain)]
    streamed_numbers = [next(numbers) for _ in range(streamed)]
    stream_numbers = [next(numbers) for _ in range(streams)]

    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}

    def put(number, body):
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    put(catalog, b"<</Type/Catalog/Pages %d 0 R>>" % root)
    put(root, b"<</Type/Pages/Kids[%s]/Count %d>>" % (b" ".join(b"%d 0 R" % n for n in node_numbers), pages))
    for i, node in enumerate(node_numbers):
        kids = page_numbers[i * PAGES_PER_NODE:(i + 1) * PAGES_PER_NODE]
        put(node, b"<</Type/Pages/Parent %d 0 R/Kids[%s]/Count %d>>"
            % (root, b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
    for i, (page, content) in enumerate(zip(page_numbers, content_numbers)):
        put(page, b"<</Type/Page/Parent %d 0 R/MediaBox[0 0 612 792]/Contents %d 0 R"
                  b"/Resources<</ProcSet[/PDF/Text]>>>>" % (node_numbers[i // PAGES_PER_NODE], content))
        line = b"BT /F1 12 Tf 72 %d Td (page %d) Tj ET\n" % (700 - i % 600, i + 1)
        data = (line * (content_size // len(line) + 1))[:content_size]
        put(content, b"<</Length %d>>\nstream\n" % len(data) + data + b"\nendstream")
    for n in plain_numbers:
        put(n, b"<</Kind/Filler/Index %d/Value %d/Name(filler object %d)>>" % (n, rng.randrange(1 << 30), n))
    for s, stream in enumerate(stream_numbers):
        members = streamed_numbers[s * OBJECTS_PER_STREAM:(s + 1) * OBJECTS_PER_STREAM]
        texts = [b"<</Kind/Streamed/Index %d/Value %d>>" % (n, rng.randrange(1 << 30)) for n in members]
        header, at = bytearray(), 0
        for n, t in zip(members, texts):
            header.extend(b"%d %d " % (n, at))
            at += len(t) + 1
        data = zlib.compress(bytes(header) + b"\n".join(texts) + b"\n")
        put(stream, b"<</Type/ObjStm/N %d/First %d/Length %d/Filter/FlateDecode>>\nstream\n"
            % (len(members), len(header), len(data)) + data + b"\nendstream")

    count = max(offsets) + 1
    xref_at = len(out)
    out.extend(b"xref\n0 %d\n" % count)
    if args.intact:
        out.extend(b"0000000000 65535 f \n")
        for n in range(1, count):
            out.extend(b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 00000 f \n")
        startxref = xref_at
    else:
        # The cross-reference table, destroyed: the right shape, junk where the offsets were.
        for _ in range(count):
            out.extend(b"%010d %05d n \n" % (rng.randrange(10 ** 10), rng.randrange(10 ** 5)))
        startxref = len(out) * 3
    out.extend(b"trailer\n<</Size %d/Root %d 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (count, catalog, startxref))
    with open(args.output, "wb") as f:
        f.write(out)
    print("%s: %d bytes, %d objects, %d pages" % (args.output, len(out), len(offsets) + streamed, pages))


if __name__ == "__main__":
    main()
