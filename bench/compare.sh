#!/usr/bin/env bash
# Runs the repair driver (bench/repair-driver), `mutool clean` and `qpdf` over every PDF in DIR and
# prints, per tool: the outputs it wrote, how many of them pdfinfo opens with the original's page count,
# how many pass `qpdf --check` without warnings, and the total wall time; then the files repaired per
# damage class; then, after the timed runs, the content each output gives back (bench/content_check.py):
# pages whose text equals the original's, whether page 1 renders like the original's, whether outlines,
# form fields, attachments and the information dictionary equal the original's, and the success claimed
# on files that have nothing to give back, per tool and per damage kind.
#   [DRIVER=BINARY] [OUT=FOLDER] bench/compare.sh DIR [BUILD_DIR]
# DRIVER defaults to BUILD_DIR/bench/repair-driver (BUILD_DIR defaults to build/). OUT (default DIR/compare)
# receives every output as OUT/TOOL/FILE (named after the damaged file, so that two runs can be compared
# byte for byte), OUT/results.tsv (per file and tool, timings included) and OUT/listing.tsv (per file and
# tool: text-equal pages, page 1 alike, what the tool reported; no timings, for diffing two runs).
# DIR/expected.tsv (bench/make_*_set.sh write it) gives per file the original's page count or "-" where
# nothing can be given back, the original (relative to DIR), whether the damage left the objects that
# hold page content alone, and the one outcome the driver must report where there is one; a file it does
# not list counts as repaired whenever pdfinfo opens the output.
# Two runs (before and after a change) compare per file and per damage kind with bench/diff_outputs.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:?usage: [DRIVER=BINARY] [OUT=FOLDER] $0 DIR [BUILD_DIR]}" && pwd)
build=${2:-$root/build}
driver=${DRIVER:-$build/bench/repair-driver}
[[ -x $driver ]] || { echo "build $driver first (cmake --build $build --target repair-driver)" >&2; exit 1; }
for tool in mutool qpdf pdfinfo pdftotext pdftoppm python3; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
out_root=${OUT:-$dir/compare}
mkdir -p "$out_root"
out_root=$(cd "$out_root" && pwd)
rm -rf "${out_root:?}"/{driver,mutool,qpdf} "$out_root"/{results,listing}.tsv
mkdir -p "$out_root"/{driver,mutool,qpdf}
script_start=$(date +%s%N)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$out_root/results.tsv"
printf 'file\ttool\texpected\twritten\tpages\trepaired\tclean\tseconds\tdriver\treported\toutput\n' > "$results"

expected_pages() {
  local name=$1
  if [[ -f $dir/expected.tsv ]]; then
    awk -F'\t' -v n="$name" '$1 == n { print $2; found = 1 } END { if (!found) print "?" }' "$dir/expected.tsv"
  else
    echo "?"
  fi
}

now() { date +%s%N; }

shopt -s nullglob
for input in "$dir"/*.pdf; do
  name=$(basename "$input")
  expected=$(expected_pages "$name")
  for tool in driver mutool qpdf; do
    out="$work/$tool"
    rm -rf "$out"
    mkdir -p "$out"
    driver_line="" rc=0
    start=$(now)
    case $tool in
      # Written to a file, not captured: a command substitution would add a subshell to its time only.
      driver) timeout 300 "$driver" "$input" "$out" > "$work/driver.line" 2> /dev/null || rc=$? ;;
      mutool) timeout 300 mutool clean "$input" "$out/out.pdf" > /dev/null 2>&1 || rc=$? ;;
      qpdf) timeout 300 qpdf "$input" "$out/out.pdf" > /dev/null 2>&1 || rc=$? ;;
    esac
    end=$(now)
    # What the tool said: the driver's outcome word, the others' exit status (qpdf: 3 = with warnings).
    reported="exit-$rc"
    if [[ $tool == driver ]]; then driver_line=$(< "$work/driver.line"); reported=${driver_line%% *}; fi
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    output=$(find "$out" -type f -name '*.pdf' -size +0 | head -n 1)
    written=0 pages="" repaired=0 clean=0 kept="-"
    if [[ -n $output ]]; then
      written=1
      # Kept under the damaged file's name: the driver's own name carries the time of the run.
      kept="$tool/$name"
      mv "$output" "$out_root/$kept"
      output="$out_root/$kept"
      pages=$(pdfinfo "$output" 2> /dev/null | awk '/^Pages:/ { print $2 }' || true)
      if [[ -n $pages ]]; then
        if [[ $expected == "?" ]] || [[ $expected == "$pages" ]]; then repaired=1; fi
      fi
      if check=$(qpdf --check "$output" 2>&1) && ! grep -qi 'warning' <<< "$check"; then clean=1; fi
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$expected" "$written" "${pages:--}" \
      "$repaired" "$clean" "$seconds" "$driver_line" "${reported:--}" "$kept" >> "$results"
  done
done
runs_end=$(date +%s%N)

repairable=$(awk -F'\t' 'NR > 1 && $2 == "driver" && $3 != "-"' "$results" | wc -l)
total=$(awk -F'\t' 'NR > 1 && $2 == "driver"' "$results" | wc -l)
printf '%s files, %s with pages to give back\n\n' "$total" "$repairable"
printf '%-8s %8s %9s %12s %10s\n' tool written repaired "check clean" "wall (s)"
for tool in driver mutool qpdf; do
  awk -F'\t' -v t="$tool" 'NR > 1 && $2 == t { w += $4; r += $6; c += $7; s += $8 }
    END { printf "%-8s %8d %9d %12d %10.2f\n", t, w, r, c, s }' "$results"
done

awk -F'\t' 'NR > 1 && $2 == "driver" { split($9, f, " "); s += f[3] }
  END { printf "(driver: %.2f s of its wall time inside repairFile, the rest is process start and moving the output)\n", s }' \
  "$results"

printf '\nrepaired per damage class (driver / mutool / qpdf, of files):\n'
awk -F'\t' 'NR > 1 && $3 != "-" {
    cls = $1; sub(/\.pdf$/, "", cls); if (index(cls, "__")) cls = substr(cls, index(cls, "__") + 2)
    if ($2 == "driver") { n[cls]++ }
    r[cls, $2] += $6
  }
  END { for (c in n) printf "  %-20s %3d / %3d / %3d of %3d\n", c, r[c, "driver"], r[c, "mutool"], r[c, "qpdf"], n[c] }' \
  "$results" | sort

# The content checks run after every timed run, so no tool's wall time includes them.
content_start=$(date +%s%N)
python3 "$root/bench/content_check.py" "$dir" "$out_root"
content_end=$(date +%s%N)
printf '\nper-file results: %s; outputs: %s/{driver,mutool,qpdf}\n' "$results" "$out_root"
awk -v a="$script_start" -v b="$runs_end" -v c="$content_start" -v d="$content_end" 'BEGIN {
  printf "compare.sh wall time: %.1f s for the runs and their pdfinfo/qpdf --check, %.1f s for the content checks\n",
    (b - a) / 1e9, (d - c) / 1e9 }'
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
