#!/usr/bin/env bash
# Times several repair commands side by side per damage kind, over a set made by bench/make_large_set.sh
# (files named MANUAL__KIND.pdf), with bench/paired_time.py: every file ROUNDS times per command, the order
# of the commands rotating, so that a shared machine slows them alike. Prints per kind each command's wall
# time (sum over the kind's files of the median), then the whole set's wall time, CPU time and peak memory,
# and each command's ratio to the first one and to the last one.
#   [ROUNDS=3] bench/time_kinds.sh DIR NAME=COMMAND [NAME=COMMAND ...]
# COMMAND as bench/paired_time.py takes it ({in}: the file, {out}: a fresh folder), e.g.
#   bench/time_kinds.sh large before='old/bench/repair-driver {in} {out}' \
#     after='build/bench/repair-driver {in} {out}' mutool='mutool clean {in} {out}/x.pdf'
set -euo pipefail
dir=${1:?usage: $0 DIR NAME=COMMAND [NAME=COMMAND ...]}
shift
(($# > 0)) || { echo "name at least one NAME=COMMAND" >&2; exit 2; }
paired=$(dirname "$0")/paired_time.py
args=()
for spec in "$@"; do args+=(-c "$spec"); done

mapfile -t kinds < <(find "$dir" -maxdepth 1 -name '*__*.pdf' -printf '%f\n' | sed 's/.*__//; s/\.pdf$//' | sort -u)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for kind in "${kinds[@]}"; do
  "$paired" -r "${ROUNDS:-3}" "${args[@]}" "$dir"/*__"$kind".pdf |
    awk -v kind="$kind" 'NR > 1 {print kind, $1, $2, $3, $4}' >> "$results"
done

awk '
  !($2 in seen) { seen[$2] = 1; names[++n] = $2 }
  !($1 in kseen) { kseen[$1] = 1; kinds[++k] = $1 }
  { wall[$1, $2] = $3; total[$2] += $3; cpu[$2] += $4; if ($5 > peak[$2]) peak[$2] = $5 }
  END {
    printf "%-32s", "kind (wall s)"
    for (i = 1; i <= n; i++) printf " %10s", names[i]
    for (i = 2; i <= n; i++) printf " %10s", names[i] "/" names[1]
    printf "\n"
    for (j = 1; j <= k; j++) {
      printf "%-32s", kinds[j]
      for (i = 1; i <= n; i++) printf " %10.2f", wall[kinds[j], names[i]]
      for (i = 2; i <= n; i++) printf " %10.2f", wall[kinds[j], names[i]] / wall[kinds[j], names[1]]
      printf "\n"
    }
    printf "\n%-12s %9s %9s %8s %10s %10s\n", "whole set", "wall s", "cpu s", "peak MB", "/" names[1], "/" names[n]
    for (i = 1; i <= n; i++)
      printf "%-12s %9.2f %9.2f %8d %10.2f %10.2f\n", names[i], total[names[i]], cpu[names[i]], peak[names[i]],
        total[names[i]] / total[names[1]], total[names[i]] / total[names[n]]
  }' "$results"
