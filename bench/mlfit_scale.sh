#!/usr/bin/env bash
# Times mlfit's whole runs (reading the table, the ordering and neighbour
# search, the start's search, every iteration, the report) at 10^6 and
# 5*10^6 samples, `--detrend --neighbours 30`, all four parameters free, on
# two cores (taskset, SEDVARIO_THREADS=2): seconds wall / cpu and the peak
# memory (/usr/bin/time's maximum resident size), with the iterations and
# why the fit stopped.
#
# Three tables per size: lagbin_gen's (a depth trend, a few smooth waves
# and noise) and waves (bench_waves_table: one smooth wave pattern and
# noise), both smoother than any von Karman model, so that nu ends on its
# bound and full scoring steps overshoot; and mlfit_scale_gen's (a von
# Karman field of N2 0.2, H2 0.8, Ko 0.05, nu 0.5 by random waves, which the
# model fits in a few iterations).
#   bench/mlfit_scale.sh
# NS="..." replaces the sizes, GENS="..." the generators, CORES="0,1" the
# cores. Uses the build in $SEDVARIO_BUILD_DIR (default build/), building
# what it needs there.
set -euo pipefail
name=mlfit_scale
. "$(dirname "$0")/lib.sh"
ns=${NS:-"1000000 5000000"}
gens=${GENS:-"lagbin_gen waves mlfit_scale_gen"}
cores=${CORES:-0,1}

bench_need taskset
bench_build mlfit lagbin_gen mlfit_scale_gen

bench_workdir
cd "$work"

echo "mlfit --detrend --neighbours 30, whole runs on cores $cores (SEDVARIO_THREADS=2)"
printf '%-34s %10s %10s %8s   %s\n' "table" "wall s" "cpu s" "peak MB" "iterations, stopped"
for gen in $gens; do
  for n in $ns; do
    if [ "$gen" = waves ]; then bench_waves_table "$n" >t.txt; else "$build/bin/$gen" "$n" 1 >t.txt; fi
    /usr/bin/time -o time.txt -f "%e %U %S %M" env SEDVARIO_THREADS=2 taskset -c "$cores" \
      "$build/bin/mlfit" t.txt --detrend --neighbours 30 >log.txt 2>&1 ||
      { echo "$name: mlfit failed on $gen $n:" >&2; cat log.txt >&2; exit 1; }
    read -r w u s kb <time.txt
    printf '%-34s %10.1f %10.1f %8.0f   %s, %s\n' "$gen $n" "$w" "$(awk -v a="$u" -v b="$s" 'BEGIN { print a + b }')" \
      "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(grep -E '^iterations' log.txt)" "$(grep -E '^stopped' log.txt)"
    rm -f t.txt
  done
done
