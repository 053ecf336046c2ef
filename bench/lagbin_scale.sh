#!/usr/bin/env bash
# Times lagbin beside its yardstick, lagbin_cells (a plain cell-list loop
# compiled for this host, on all cores), on the same synthetic table, and
# prints the ratios.
#   bench/lagbin_scale.sh [samples [all_samples]]   (default 1000000 and 50000)
# Cases: `samples` samples with a 100 km maximum lag in 100 bins, and
# `all_samples` samples with a 5000 km lag, beyond the box, so every pair
# counts. Both programs are timed as whole runs (reading the table
# included) and run in turn, $REPEAT times each (default 3); the medians
# count. The pair counts of the two are compared bin by bin.
# Uses the build in $SEDVARIO_BUILD_DIR (default build/).
set -euo pipefail
name=lagbin_scale
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
samples=${1:-1000000}
all_samples=${2:-50000}

bench_build lagbin lagbin_gen lagbin_cells

bench_workdir
cd "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case table xlmax: runs both $repeat times in turn, prints
# "lagbin_wall lagbin_cpu cells_wall cells_cpu" (medians).
case_times() {
  local table=$1 xlmax=$2
  printf '%s\n100\n%s\nsv.out\nn\n' "$xlmax" "$table" >answers.txt
  : >lagbin.t; : >cells.t
  for _ in $(seq "$repeat"); do
    /usr/bin/time -a -o lagbin.t -f "%e %U %S" "$build/bin/lagbin" <answers.txt >lagbin.log 2>&1 ||
      { echo "lagbin_scale: lagbin failed:" >&2; cat lagbin.log >&2; exit 1; }
    /usr/bin/time -a -o cells.t -f "%e %U %S" "$build/bin/lagbin_cells" "$table" "$xlmax" 100 >cells.out ||
      { echo "lagbin_scale: lagbin_cells failed" >&2; exit 1; }
  done
  # Bins with at least 5 pairs, as lagbin writes them: the counts must agree.
  if ! cmp -s <(tail -n +2 sv.out | awk '{ print $3 }') <(awk '$2 >= 5 { print $2 }' cells.out); then
    echo "lagbin_scale: lagbin and lagbin_cells count different pairs ($table, $xlmax km)" >&2
    exit 1
  fi
  echo "$(awk '{ print $1 }' lagbin.t | median) $(awk '{ print $2 + $3 }' lagbin.t | median)" \
       "$(awk '{ print $1 }' cells.t | median) $(awk '{ print $2 + $3 }' cells.t | median)"
}

"$build/bin/lagbin_gen" "$samples" 1 >big.txt
read -r lw lc cw cc < <(case_times big.txt 100)
"$build/bin/lagbin_gen" "$all_samples" 1 >all.txt
read -r alw alc acw acc < <(case_times all.txt 5000)

echo "lagbin vs the plain cell-list loop (lagbin_cells, -O3 -march=native), both on $(nproc) threads"
echo "median of $repeat runs each, in turn; seconds wall / cpu"
printf '%-44s %8.2f / %8.2f\n' "lagbin, $samples samples, 100 km in 100 bins" "$lw" "$lc"
printf '%-44s %8.2f / %8.2f\n' "lagbin_cells, the same" "$cw" "$cc"
awk -v a="$lw" -v b="$cw" -v c="$lc" -v d="$cc" 'BEGIN { printf "%-44s %8.3f / %8.3f\n", "ratio lagbin / cells", a / b, c / d }'
printf '%-44s %8.2f / %8.2f\n' "lagbin, $all_samples samples, all pairs" "$alw" "$alc"
printf '%-44s %8.2f / %8.2f\n' "lagbin_cells, the same" "$acw" "$acc"
awk -v a="$alw" -v b="$acw" -v c="$alc" -v d="$acc" 'BEGIN { printf "%-44s %8.3f / %8.3f\n", "ratio lagbin / cells", a / b, c / d }'
