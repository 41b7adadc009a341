#!/usr/bin/env bash
# Runs the repair driver (bench/repair-driver), `mutool clean` and `qpdf` over every PDF in DIR and
# prints, per tool: the outputs it wrote, how many of them pdfinfo opens with the original's page count,
# how many pass `qpdf --check` without warnings, and the total wall time; then the files repaired per
# damage class.
#   bench/compare.sh DIR [BUILD_DIR]
# The original's page count comes from DIR/expected.tsv (bench/make_damaged_set.sh writes it: file name,
# then a count or "-" where nothing can be given back); a file it does not list counts as repaired
# whenever pdfinfo opens the output. Per-file results go to DIR/compare-results.tsv.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:?usage: $0 DIR [BUILD_DIR]}" && pwd)
build=${2:-$root/build}
driver="$build/bench/repair-driver"
[[ -x $driver ]] || { echo "build $driver first (cmake --build $build --target repair-driver)" >&2; exit 1; }
for tool in mutool qpdf pdfinfo; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$dir/compare-results.tsv"
printf 'file\ttool\texpected\twritten\tpages\trepaired\tclean\tseconds\tdriver\n' > "$results"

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
    driver_line=""
    start=$(now)
    case $tool in
      # Written to a file, not captured: a command substitution would add a subshell to its time only.
      driver) timeout 300 "$driver" "$input" "$out" > "$work/driver.line" 2> /dev/null || true ;;
      mutool) timeout 300 mutool clean "$input" "$out/out.pdf" > /dev/null 2>&1 || true ;;
      qpdf) timeout 300 qpdf "$input" "$out/out.pdf" > /dev/null 2>&1 || true ;;
    esac
    end=$(now)
    [[ $tool == driver ]] && driver_line=$(< "$work/driver.line")
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    output=$(find "$out" -type f -name '*.pdf' -size +0 | head -n 1)
    written=0 pages="" repaired=0 clean=0
    if [[ -n $output ]]; then
      written=1
      pages=$(pdfinfo "$output" 2> /dev/null | awk '/^Pages:/ { print $2 }' || true)
      if [[ -n $pages ]]; then
        if [[ $expected == "?" ]] || [[ $expected == "$pages" ]]; then repaired=1; fi
      fi
      if check=$(qpdf --check "$output" 2>&1) && ! grep -qi 'warning' <<< "$check"; then clean=1; fi
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$expected" "$written" "${pages:--}" \
      "$repaired" "$clean" "$seconds" "$driver_line" >> "$results"
  done
done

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
printf '\nper-file results: %s\n' "$results"
