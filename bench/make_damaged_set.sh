#!/usr/bin/env bash
# Builds a set of damaged PDF files from real files of several producers, for bench/compare.sh.
#   bench/make_damaged_set.sh OUTPUT_DIR
# Originals (OUTPUT_DIR/originals): pdfTeX documentation with object streams, gropdf (groff), Ghostscript
# (ps2pdf of a groff PostScript page), cairo (rsvg-convert), LibreOffice, Apache FOP, and qpdf rewrites
# (--object-streams=generate, --linearize). Each is damaged by bench/damage_pdf.py; encrypted files (with
# and without a user password), a file without pages, a portfolio, a file of objects only (no table, no
# trailer), an empty file and a non-PDF are added.
# OUTPUT_DIR/expected.tsv lists every damaged file with the page count of its original, or "-" where
# there is nothing a tool could give back (no pages, not a PDF, a user password it does not know), then
# its original (relative to OUTPUT_DIR, or "-") and "intact" or "touched" (bench/damage_pdf.py) or "-".
# Where a damage changes how many pages readers show (a page listed twice), the count is the original's
# plus that change.
# Installs the Debian packages it needs (documentation and tools) when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/setlib.sh
source "$root/bench/setlib.sh"
output_folders "${1:?usage: $0 OUTPUT_DIR}"
ensure_packages qpdf poppler-utils mupdf-tools ghostscript groff librsvg2-bin texlive-latex-base-doc fop \
  libreoffice-writer-nogui python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pages_of() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}'; }

# ---- originals, one per producer or layout ----
texdoc=/usr/share/doc/texlive-doc/latex/base
cp "$texdoc/clsguide.pdf" "$orig/pdftex.pdf"
zcat /usr/share/doc/groff-base/pdf/automake.pdf.gz > "$orig/gropdf.pdf"
zcat /usr/share/man/man1/groff.1.gz | groff -man -Tps > "$work/groff.ps"
ps2pdf "$work/groff.ps" "$orig/ghostscript.pdf"
svgs=(/usr/share/libwacom/layouts/*.svg)
rsvg-convert -f pdf -o "$orig/cairo.pdf" "${svgs[@]:0:6}"
cp /usr/share/common-licenses/GPL-3 "$work/libreoffice.txt"
HOME="$work" soffice --headless --convert-to pdf --outdir "$work" "$work/libreoffice.txt" > /dev/null 2>&1
cp "$work/libreoffice.pdf" "$orig/libreoffice.pdf"
{
  echo '<?xml version="1.0"?>'
  echo '<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format"><fo:layout-master-set>'
  echo '<fo:simple-page-master master-name="A4" page-height="297mm" page-width="210mm" margin="20mm">'
  echo '<fo:region-body/></fo:simple-page-master></fo:layout-master-set>'
  echo '<fo:page-sequence master-reference="A4"><fo:flow flow-name="xsl-region-body">'
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's|.*|<fo:block>&</fo:block>|' \
    /usr/share/common-licenses/Apache-2.0
  echo '</fo:flow></fo:page-sequence></fo:root>'
} > "$work/fop.fo"
fop -q -fo "$work/fop.fo" -pdf "$orig/fop.pdf" > /dev/null 2>&1
qpdf --object-streams=generate "$orig/gropdf.pdf" "$orig/qpdf-objstm.pdf"
qpdf --linearize "$texdoc/lamport-manual.pdf" "$orig/qpdf-linearized.pdf"

: > "$out/expected.tsv"
# expect FILE PAGES [ORIGINAL [INTACT]]
expect() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "${4:--}" >> "$out/expected.tsv"; }

# Each original's companion (the next one, in turn) is the file put before it in a concatenation and
# the PDF attached to it.
originals=("$orig"/*.pdf)
for i in "${!originals[@]}"; do
  f=${originals[$i]}
  companion=${originals[$(((i + 1) % ${#originals[@]}))]}
  name=$(basename "$f" .pdf)
  count=$(pages_of "$f")
  [ -n "$count" ] || { echo "no page count for $f" >&2; exit 1; }
  while read -r damaged state change; do
    expect "$damaged" "$((count ${change:-+0}))" "originals/$name.pdf" "$state"
  done < <(python3 "$root/bench/damage_pdf.py" --companion="$companion" "$f" "$out" "$name")
done

# ---- encrypted files ----
count=$(pages_of "$orig/gropdf.pdf")
qpdf --encrypt "" owner 256 -- "$orig/gropdf.pdf" "$out/encrypted-no-user-password.pdf"
expect encrypted-no-user-password.pdf "$count" originals/gropdf.pdf
qpdf --encrypt user owner 256 -- "$orig/gropdf.pdf" "$out/encrypted-user-password.pdf"
expect encrypted-user-password.pdf -
qpdf --encrypt user owner 256 -- --object-streams=generate "$orig/gropdf.pdf" "$out/encrypted-user-password-objstm.pdf"
expect encrypted-user-password-objstm.pdf -
python3 -c "
import sys; sys.path.insert(0, '$root/bench'); import damage_pdf
for v in ('no-user-password', 'user-password'):
    data = open('$out/encrypted-%s.pdf' % v, 'rb').read()
    open('$out/encrypted-%s__xref-removed.pdf' % v, 'wb').write(damage_pdf.xref_removed(data))
"
expect encrypted-no-user-password__xref-removed.pdf "$count" originals/gropdf.pdf
expect encrypted-user-password__xref-removed.pdf -
# Object streams under AES-128 with rows of the cross-reference stream pointing wrong (one member's
# index, every member's index): the objects stand whole in their streams. And the same file and an RC4
# one with every trailer removed: without the trailer's /ID nothing can be decrypted.
qpdf --encrypt "" owner 128 --use-aes=y -- --object-streams=generate "$orig/gropdf.pdf" "$work/aes-objstm.pdf"
qpdf --allow-weak-crypto --encrypt "" owner 40 -- "$orig/gropdf.pdf" "$work/rc4.pdf"
python3 -c "
import sys; sys.path.insert(0, '$root/bench'); import damage_pdf
data = open('$work/aes-objstm.pdf', 'rb').read()
def rows_changed(change):
    xref = damage_pdf.XrefStream(data, damage_pdf.single_section(data))
    change([row for row in xref.rows if row[0] == 2])
    return data[:xref.start] + xref.encoded() + data[xref.end:]
def one(rows): rows[len(rows) // 2][2] += 1
def every(rows):
    for row in rows: row[2] += 1
open('$out/encrypted-objstm__row-index-wrong.pdf', 'wb').write(rows_changed(one))
open('$out/encrypted-objstm__row-indexes-wrong.pdf', 'wb').write(rows_changed(every))
xref = damage_pdf.XrefStream(data, damage_pdf.single_section(data))
open('$out/encrypted-objstm__trailers-removed.pdf', 'wb').write(data[:xref.start])
rc4 = open('$work/rc4.pdf', 'rb').read()
open('$out/encrypted-rc4__trailers-removed.pdf', 'wb').write(rc4[:damage_pdf.single_section(rc4)])
"
expect encrypted-objstm__row-index-wrong.pdf "$count" originals/gropdf.pdf intact
expect encrypted-objstm__row-indexes-wrong.pdf "$count" originals/gropdf.pdf intact
expect encrypted-objstm__trailers-removed.pdf -
expect encrypted-rc4__trailers-removed.pdf -

# ---- files with nothing or little to repair ----
# Written loosely and given a correct cross-reference by qpdf.
printf '%%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\ntrailer\n<</Root 1 0 R>>\n' > "$work/no-pages.pdf"
qpdf "$work/no-pages.pdf" "$out/no-pages.pdf" 2>/dev/null || [ $? -eq 3 ]
expect no-pages.pdf -
printf '%%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R/Collection<</Type/Collection/View/D>>/Names<</EmbeddedFiles 5 0 R>>>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>\nendobj\n4 0 obj\n<</Length 41>>stream\nBT /F1 12 Tf 72 720 Td (Portfolio) Tj ET\nendstream\nendobj\n5 0 obj\n<</Names[(a.txt) 6 0 R]>>\nendobj\n6 0 obj\n<</Type/Filespec/F(a.txt)/UF(a.txt)/EF<</F 7 0 R>>>>\nendobj\n7 0 obj\n<</Type/EmbeddedFile/Length 6>>stream\nhello\n\nendstream\nendobj\ntrailer\n<</Root 1 0 R>>\n' > "$work/portfolio.pdf"
qpdf "$work/portfolio.pdf" "$out/portfolio.pdf" 2>/dev/null || [ $? -eq 3 ]
expect portfolio.pdf 1 portfolio.pdf intact
# Objects only, no table and no trailer; its original is qpdf's reading of the same objects with a trailer.
printf '%%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>\nendobj\n4 0 obj\n<</Length 43>>stream\nBT /F1 24 Tf 72 700 Td (Objects only) Tj ET\nendstream\nendobj\n' > "$out/objects-only.pdf"
mkdir -p "$out/references"
{ cat "$out/objects-only.pdf"; printf 'trailer\n<</Root 1 0 R>>\n'; } > "$work/objects-only.pdf"
qpdf "$work/objects-only.pdf" "$out/references/objects-only.pdf" 2>/dev/null || [ $? -eq 3 ]
expect objects-only.pdf 1 references/objects-only.pdf intact
: > "$out/empty.pdf"
expect empty.pdf -
head -c 6000 /usr/share/common-licenses/GPL-3 > "$out/not-a-pdf.pdf"
expect not-a-pdf.pdf -

printf '%s damaged files in %s (originals in %s)\n' "$(wc -l < "$out/expected.tsv")" "$out" "$orig"
