#!/usr/bin/env bash
# Builds a set of large damaged PDF files, for bench/compare.sh: where bench/make_damaged_set.sh mostly
# measures process start, these measure the engine. Four LaTeX manuals (1.8-7.3 MB, 324-1,611 pages,
# object streams) are damaged by bench/damage_pdf.py; the cuts at 30/60/90 % are left out (nothing a
# tool gives back has the original's page count).
#   bench/make_large_set.sh OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/setlib.sh
source "$root/bench/setlib.sh"
output_folders "${1:?usage: $0 OUTPUT_DIR}"
ensure_packages qpdf poppler-utils texlive-latex-base-doc texlive-base python3

# The damage kinds: the earlier ones but the cuts at 30/60/90 %, and of the later ones those that send the
# engine to the raw bytes of a large file (garbled cross-reference stream entries, offsets at other
# headers, stray headers, no table at all); the rest mostly measure small structures.
kinds=(cut-tail xref-removed xref-overwritten shifted trailer-removed startxref-wrong junk-short junk-long crlf
  flipped xref-digits xref-flipped endstream-damaged endstream-misspelled length-missing length-empty
  length-misspelled prev-wrong cut-last30 cut-last1k objstm-type-damaged count-huge catalog-object-0
  objstm-inherited-xref-removed xrefstm-flipped offset-in-longer-number stray-huge-numbers no-xref-no-trailer)

texdoc=/usr/share/doc/texlive-doc
cp "$texdoc/latex/hyperref/hyperref.pdf" "$texdoc/latex/l3kernel/source3.pdf" \
  "$texdoc/latex/l3kernel/interface3.pdf" "$texdoc/luatex/base/luatex.pdf" "$orig/"

: > "$out/expected.tsv"
for f in "$orig"/*.pdf; do
  name=$(basename "$f" .pdf)
  count=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ -n "$count" ] || { echo "no page count for $f" >&2; exit 1; }
  while read -r damaged state _; do
    printf '%s\t%s\toriginals/%s.pdf\t%s\n' "$damaged" "$count" "$name" "$state" >> "$out/expected.tsv"
  done < <(python3 "$root/bench/damage_pdf.py" "$f" "$out" "$name" "${kinds[@]}")
done
printf '%s damaged files in %s (originals in %s)\n' "$(wc -l < "$out/expected.tsv")" "$out" "$orig"
