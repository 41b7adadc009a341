#!/usr/bin/env bash
# Open and save as whole processes: the document layer (bench/pdlsave_cli) against `mutool clean in out`
# and `qpdf in out`, each measured with /usr/bin/time -v (wall time, peak resident memory), best wall
# time of RUNS runs. Inputs: the REAL largest PDFs under /usr/share/doc, a generated file of MEGABYTES
# with OBJECTS objects, and that file rewritten by qpdf with object streams. Prints a Markdown table.
#   bench/bench_save.sh [BUILD_DIR]   environment: OBJECTS (120000), MEGABYTES (60), RUNS (3), REAL (6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
objects=${OBJECTS:-120000}
megabytes=${MEGABYTES:-60}
runs=${RUNS:-3}
real=${REAL:-6}
cli="$build/bench/pdlsave_cli"
[[ -x $cli ]] || { echo "build $cli first (cmake --build $build --target pdlsave_cli)" >&2; exit 1; }
for tool in qpdf mutool /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (mutool: Debian package mupdf-tools)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
while IFS= read -r f; do
  name=$(basename "$f" .gz)
  case $f in
    *.gz) gzip -dc "$f" > "$work/in/$name" ;;
    *) cp "$f" "$work/in/$name" ;;
  esac
done < <(find /usr/share/doc -type f \( -name '*.pdf' -o -name '*.pdf.gz' \) -printf '%s %p\n' | sort -rn |
         head -n "$real" | cut -d' ' -f2-)
python3 "$root/bench/bench_rawroad_gen.py" "$work/in/generated.pdf" --intact \
  --objects "$objects" --megabytes "$megabytes" > /dev/null
qpdf --object-streams=generate "$work/in/generated.pdf" "$work/in/generated-objstm.pdf"

# "seconds kilobytes" of the fastest of `runs` runs; nothing when the tool fails.
measure() {
  local best_s="" best_kb="" s kb status
  for ((i = 0; i < runs; i++)); do
    set +e
    /usr/bin/time -v -o "$work/time.log" "$@" > "$work/last.log" 2>&1
    status=$?
    set -e
    if [[ $status -ne 0 && $status -ne 3 ]]; then return 0; fi
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); v = 0; for (i = 1; i <= n; i++) v = v * 60 + t[i]; print v }' "$work/time.log")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.log")
    if [[ -z $best_s ]] || awk -v s="$s" -v b="$best_s" 'BEGIN { exit !(s < b) }'; then best_s=$s; best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '| file | size MB | objects | ours s | ours MB | mutool s | mutool MB | qpdf s | qpdf MB | time ours/mutool | memory ours/mutool |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for f in "$work"/in/*.pdf; do
  name=$(basename "$f")
  size=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1e6 }')
  count=$(qpdf --show-npages "$f" > /dev/null 2>&1 && qpdf --show-xref "$f" 2> /dev/null | grep -c ': ' || echo "?")
  read -r os okb <<< "$(measure "$cli" "$f" "$work/ours.pdf")"
  read -r ms mkb <<< "$(measure mutool clean "$f" "$work/mutool.pdf")"
  read -r qs qkb <<< "$(measure qpdf "$f" "$work/qpdf.pdf")"
  mb() { awk -v k="$1" 'BEGIN { if (k == "") print "fail"; else printf "%.1f", k / 1024 }'; }
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$size" "$count" \
    "${os:-fail}" "$(mb "${okb:-}")" "${ms:-fail}" "$(mb "${mkb:-}")" "${qs:-fail}" "$(mb "${qkb:-}")" \
    "$(ratio "${os:-0}" "${ms:-0}")" "$(ratio "${okb:-0}" "${mkb:-0}")"
done
