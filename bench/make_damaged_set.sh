#!/usr/bin/env bash
# Builds a set of damaged PDF files from real files of several producers, for bench/compare.sh.
#   bench/make_damaged_set.sh [--kinds=KIND,...] OUTPUT_DIR
# With --kinds, only the damaged copies of those kinds (bench/damage_pdf.py's names) are written, with the
# originals they start from; the hand-made, encrypted and other added files are left out.
# Originals (OUTPUT_DIR/originals): pdfTeX documentation with object streams, gropdf (groff), Ghostscript
# (ps2pdf of a groff PostScript page), cairo (rsvg-convert), LibreOffice, Apache FOP, and qpdf rewrites
# (--object-streams=generate, --linearize), and a hand-made document with an outline, form fields, an
# attachment and a full information dictionary (forms). Each is damaged by bench/damage_pdf.py; hand-made
# files holding text that only looks like an object (in strings, names, comments and stream data), files
# whose objects stand on one line or whose cut stream is followed by an update, encrypted files (with and
# without a user password;
# encrypted (AES, RC4 of 128 and 40 bits), linearized and classic-table variants of three originals in
# references/, damaged the ways their layout calls for), a file without pages, a portfolio, a file of
# objects only (no table, no trailer), an empty file and a non-PDF are added. Five producers' originals
# also get the kinds bench/damage_pdf.py makes only when named (--named-kinds): strings that lost their
# ")", trailer text in page text and attached files, /EncryptionNote, the header forms "+N 0 obj" and
# "N 0 %c<line end>obj", and image data holding "endobj" under a short /Length.
# OUTPUT_DIR/expected.tsv lists every damaged file with the page count of its original, or "-" where
# there is nothing a tool could give back (no pages, not a PDF, a user password it does not know), then
# its original (relative to OUTPUT_DIR, or "-"), "intact" or "touched" (bench/damage_pdf.py) or "-", and
# the outcome the driver must report where only one is right ("encrypted"), or "-".
# Where a damage changes how many pages readers show (a page listed twice, a page an update deleted), the
# count is the original's plus that change; the original is then the file before the damage
# (references/).
# Installs the Debian packages it needs (documentation and tools) when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/setlib.sh
source "$root/bench/setlib.sh"
kinds=()
if [[ ${1:-} == --kinds=* ]]; then
  IFS=, read -r -a kinds <<< "${1#--kinds=}"
  shift
fi
output_folders "${1:?usage: $0 [--kinds=KIND,...] OUTPUT_DIR}"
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
# expect FILE PAGES [ORIGINAL [INTACT [OUTCOME]]]
expect() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "${4:--}" "${5:--}" >> "$out/expected.tsv"; }

# damaged ORIGINAL_PATH PAGES: lists the lines of bench/damage_pdf.py read from stdin (file, state, page count
# change or "-", then original=PATH or outcome=WORD where the file says them).
damaged() {
  local file state change extra original=$1 pages outcome
  while read -r file state change extra; do
    pages=$2 outcome=-
    if [[ $change == - ]]; then pages=- original=-; else pages=$((pages ${change:-+0})); fi
    for extra in $extra; do
      case $extra in
        original=*) original=${extra#original=} ;;
        outcome=*) outcome=${extra#outcome=} ;;
      esac
    done
    expect "$file" "$pages" "$original" "$state" "$outcome"
    original=$1
  done
}

# Hand-made files of three pages (text that only looks like an object) and originals/forms.pdf, a document
# with an outline, form fields, an attachment and a full information dictionary.
[ ${#kinds[@]} -gt 0 ] || python3 "$root/bench/damage_pdf.py" --handmade "$out" | damaged - 3

# The kinds made only when named (a string that lost its ")", trailer text inside data, header forms,
# data holding "endobj"), and those of --kinds among them and among the others.
read -r -a named <<< "$(python3 "$root/bench/damage_pdf.py" --named-kinds)"
chosen_named=("${named[@]}") chosen_other=()
if [ ${#kinds[@]} -gt 0 ]; then
  chosen_named=()
  for kind in "${kinds[@]}"; do
    if [[ " ${named[*]} " == *" $kind "* ]]; then chosen_named+=("$kind"); else chosen_other+=("$kind"); fi
  done
fi

# Each original's companion (the next one, in turn) is the file put before it in a concatenation and
# the PDF attached to it.
originals=("$orig"/*.pdf)
for i in "${!originals[@]}"; do
  [ ${#kinds[@]} -gt 0 ] && [ ${#chosen_other[@]} -eq 0 ] && break
  f=${originals[$i]}
  companion=${originals[$(((i + 1) % ${#originals[@]}))]}
  name=$(basename "$f" .pdf)
  count=$(pages_of "$f")
  [ -n "$count" ] || { echo "no page count for $f" >&2; exit 1; }
  python3 "$root/bench/damage_pdf.py" --companion="$companion" "$f" "$out" "$name" "${chosen_other[@]}" |
    damaged "originals/$name.pdf" "$count"
done

# The named kinds go to a few producers: classic tables (gropdf, LibreOffice, cairo), object and
# cross-reference streams (pdfTeX, qpdf); those that draw on page 1 skip pages inheriting their resources.
if [ ${#chosen_named[@]} -gt 0 ]; then
  for name in pdftex gropdf libreoffice cairo qpdf-objstm; do
    f="$orig/$name.pdf"
    python3 "$root/bench/damage_pdf.py" "$f" "$out" "$name" "${chosen_named[@]}" |
      damaged "originals/$name.pdf" "$(pages_of "$f")"
  done
fi
[ ${#kinds[@]} -gt 0 ] && { printf '%s damaged files in %s\n' "$(wc -l < "$out/expected.tsv")" "$out"; exit 0; }

# ---- encrypted files ----
count=$(pages_of "$orig/gropdf.pdf")
qpdf --encrypt "" owner 256 -- "$orig/gropdf.pdf" "$out/encrypted-no-user-password.pdf"
expect encrypted-no-user-password.pdf "$count" originals/gropdf.pdf
qpdf --encrypt user owner 256 -- "$orig/gropdf.pdf" "$out/encrypted-user-password.pdf"
expect encrypted-user-password.pdf - - - encrypted
qpdf --encrypt user owner 256 -- --object-streams=generate "$orig/gropdf.pdf" "$out/encrypted-user-password-objstm.pdf"
expect encrypted-user-password-objstm.pdf - - - encrypted
python3 -c "
import sys; sys.path.insert(0, '$root/bench'); import damage_pdf
for v in ('no-user-password', 'user-password'):
    data = open('$out/encrypted-%s.pdf' % v, 'rb').read()
    open('$out/encrypted-%s__xref-removed.pdf' % v, 'wb').write(damage_pdf.xref_removed(data))
"
expect encrypted-no-user-password__xref-removed.pdf "$count" originals/gropdf.pdf
expect encrypted-user-password__xref-removed.pdf - - - encrypted

# Variants written by qpdf, each damaged only in the ways its layout calls for; the variant itself is the
# original (readers decrypt files without a user password). Files with a user password are "-": the right
# outcome is "encrypted", never pages.
mkdir -p "$out/references"
for name in gropdf cairo forms; do
  f="$orig/$name.pdf" ref="references/$name"
  count=$(pages_of "$f")
  qpdf --encrypt "" owner 128 --use-aes=y -- --object-streams=generate "$f" "$out/$ref-aes128-objstm.pdf"
  python3 "$root/bench/damage_pdf.py" "$out/$ref-aes128-objstm.pdf" "$out" "$name-aes128-objstm" \
    objstm-row-index-off objstm-every-row-index-off encrypted-no-xref-no-trailer encrypted-cut-before-trailer |
    damaged "$ref-aes128-objstm.pdf" "$count"
  qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- --object-streams=disable "$f" "$out/$ref-rc4.pdf"
  python3 "$root/bench/damage_pdf.py" "$out/$ref-rc4.pdf" "$out" "$name-rc4" xref-subsection-start \
    xref-line-lost-added encrypted-no-xref-no-trailer encrypted-cut-before-trailer encrypt-only-older-trailer \
    encrypt-only-older-trailer-xref-damaged | damaged "$ref-rc4.pdf" "$count"
  qpdf --allow-weak-crypto --encrypt "" owner 40 -- --object-streams=disable "$f" "$out/$ref-rc4-40.pdf"
  python3 "$root/bench/damage_pdf.py" "$out/$ref-rc4-40.pdf" "$out" "$name-rc4-40" xref-encrypt-line-free \
    encrypt-only-older-trailer encrypt-only-older-trailer-xref-damaged | damaged "$ref-rc4-40.pdf" "$count"
  for cipher in aes128 aes256 rc4; do
    case $cipher in
      aes128) how=(128 --use-aes=y) ;;
      aes256) how=(256) ;;
      rc4) how=(128 --use-aes=n) ;;
    esac
    qpdf --allow-weak-crypto --encrypt user owner "${how[@]}" -- --object-streams=generate "$f" \
      "$out/${name}__user-password-xrefstm-$cipher.pdf"
    expect "${name}__user-password-xrefstm-$cipher.pdf" - - - encrypted
  done
  qpdf --linearize "$f" "$out/$ref-linearized.pdf"
  python3 "$root/bench/damage_pdf.py" "$out/$ref-linearized.pdf" "$out" "$name-linearized" \
    linearized-first-table-blanked xref-subsection-start xref-line-lost-added startxref-zero |
    damaged "$ref-linearized.pdf" "$count"
done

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
{ cat "$out/objects-only.pdf"; printf 'trailer\n<</Root 1 0 R>>\n'; } > "$work/objects-only.pdf"
qpdf "$work/objects-only.pdf" "$out/references/objects-only.pdf" 2>/dev/null || [ $? -eq 3 ]
expect objects-only.pdf 1 references/objects-only.pdf intact
: > "$out/empty.pdf"
expect empty.pdf -
head -c 6000 /usr/share/common-licenses/GPL-3 > "$out/not-a-pdf.pdf"
expect not-a-pdf.pdf -

printf '%s damaged files in %s (originals in %s)\n' "$(wc -l < "$out/expected.tsv")" "$out" "$orig"
