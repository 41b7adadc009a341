#!/usr/bin/env bash
# Times the raw road (scan and rebuild, bench/rawroad_cli) against qpdf's own reconstruction on one
# large file with a destroyed cross-reference table, both as whole processes; prints the best of RUNS
# runs of each and the ratio.
#   bench/bench_rawroad.sh [BUILD_DIR]      environment: OBJECTS (100000), MEGABYTES (100), RUNS (3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
objects=${OBJECTS:-100000}
megabytes=${MEGABYTES:-100}
runs=${RUNS:-3}
cli="$build/bench/rawroad_cli"
[[ -x $cli ]] || { echo "build $cli first (cmake --build $build --target rawroad_cli)" >&2; exit 1; }
command -v qpdf > /dev/null || { echo "qpdf is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/bench_rawroad_gen.py" "$work/damaged.pdf" --objects "$objects" --megabytes "$megabytes"
mkdir -p "$work/out"

# Best wall-clock seconds of `runs` runs of a command (exit status 0 or 3 counts as success: qpdf
# reports a reconstructed file with 3).
best() {
  local best_s="" start end s status
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    set +e
    "$@" > "$work/last.log" 2>&1
    status=$?
    set -e
    end=$(date +%s.%N)
    if [[ $status -ne 0 && $status -ne 3 ]]; then
      cat "$work/last.log" >&2
      return 1
    fi
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [[ -z $best_s ]] || awk -v s="$s" -v b="$best_s" 'BEGIN { exit !(s < b) }'; then best_s=$s; fi
  done
  echo "$best_s"
}

ours=$(TMPDIR="$work" best "$cli" "$work/damaged.pdf" "$work/out")
theirs=$(best qpdf "$work/damaged.pdf" "$work/qpdf.pdf")

written=$(find "$work/out" -name 'Repaired_*.pdf' | head -n 1)
pages="?"
if [[ -n $written ]] && command -v pdfinfo > /dev/null; then
  qpdf "$written" "$work/check.pdf" > /dev/null 2>&1 || true
  pages=$(pdfinfo "$work/check.pdf" 2> /dev/null | awk '/^Pages:/ {print $2}')
fi
printf 'input: %s bytes, %s objects\n' "$(stat -c %s "$work/damaged.pdf")" "$objects"
printf 'raw road (scan + rebuild): %6.2f s   pages in its output: %s\n' "$ours" "${pages:-?}"
printf 'qpdf reconstruction:       %6.2f s\n' "$theirs"
printf 'ratio qpdf / raw road:     %6.2f\n' "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')"
