#!/usr/bin/env bash
# Times krigmap and mlfit as one process and under mpirun on 1 and 2 ranks,
# each rank on one thread (SEDVARIO_THREADS=1), all on two cores (taskset -c
# 0,1, or the cores of CORES): seconds wall and cpu (mpirun's and its
# ranks'), and the speed-up of 2 ranks over 1, wall. Checks that every run
# wrote the same bytes.
#   - krigmap: SAMPLES (default 100000) onto SIDE x SIDE nodes (default
#     1000: a million), K = 32, the map and its standard error;
#   - mlfit: FIT_SAMPLES (default 100000), M = 30, --detrend.
#   bench/mpi_bench.sh [SAMPLES SIDE [FIT_SAMPLES]]   (0 skips either)
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building what it
# needs there. Each rank waits for the others busily: the cpu of 2 ranks
# holds that wait.
set -euo pipefail
name=mpi_bench
. "$(dirname "$0")/lib.sh"
n=${1:-100000} side=${2:-1000} fitn=${3:-100000}
cores=${CORES:-0,1}
model=0.05,0.4,0.3,0.5   # N2, H2, Ko (1/km), nu

bench_need mpirun taskset
bench_build krigmap mlfit
bench_workdir
cd "$work"
export SEDVARIO_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

# runs LABEL PROGRAM OUTPUTS -- ARGS...: the program as one process, then on
# 1 and 2 ranks; a line each, then the speed-up. OUTPUTS: the files to compare.
runs() {
  local label=$1 program=$2 outputs=$3
  shift 4
  local w1="" f
  for how in plain 1 2; do
    local cmd=(taskset -c "$cores")
    [ "$how" = plain ] || cmd+=(mpirun -q --oversubscribe --bind-to none -np "$how")
    read -r w c < <(bench_once "$how.log" "${cmd[@]}" "$build/bin/$program" "$@")
    for f in $outputs; do
      if [ "$how" = plain ]; then mv "$f" "plain.$f"; else cmp -s "$f" "plain.$f" ||
        { echo "$name: $program on $how ranks wrote another $f" >&2; exit 1; }; rm "$f"; fi
    done
    if [ "$how" != plain ]; then grep -v '^$' "$how.log" | cmp -s - <(grep -v '^$' plain.log) ||
      { echo "$name: $program on $how ranks printed something else" >&2; exit 1; }; fi
    [ "$how" = plain ] && cp plain.log plain.keep
    [ "$how" = 1 ] && w1=$w
    printf '%-44s %8.2f / %8.2f\n' "$label, $([ "$how" = plain ] && echo "one process" || echo "$how rank(s)")" "$w" "$c"
  done
  awk -v a="$w1" -v b="$w" -v l="$label" 'BEGIN { printf "%-44s %8.2f\n", l ", speed-up of 2 ranks (wall)", a / b }'
}

echo "seconds wall / cpu, on cores $cores, one thread a rank; the outputs compared byte for byte"
if [ "$n" -gt 0 ]; then
  bench_waves_table "$n" >t.txt
  step=$(awk -v s="$side" 'BEGIN { printf "%.10g", 3 / (s - 1) }')
  runs "krigmap $n -> $((side * side)) nodes" krigmap "p.nc s.nc" -- \
    t.txt --model "$model" --region -127/-124/43/46 --spacing "$step" --output p.nc --stddev s.nc
fi
if [ "$fitn" -gt 0 ]; then
  bench_waves_table "$fitn" >f.txt
  runs "mlfit $fitn samples, M = 30" mlfit "fit.json" -- f.txt --detrend --neighbours 30 --result fit.json
  grep -E '^(iterations|stopped)' plain.keep | tr '\n' ' '
  echo
fi
