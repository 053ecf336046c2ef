#!/usr/bin/env bash
# Times lagbin's directional semivariograms and its semivariogram map beside
# the plain run on the same synthetic samples.
#   bench/lagbin_directional_bench.sh [samples]          (default 50000)
# Cases, all a 100 km maximum lag in 100 bins: the plain semivariogram, one
# direction, four directions (0, 45, 90, 135, tolerance 22.5) in one run, the
# map alone (100 cells each way of 1 km) and the four directions with the
# map; each on all threads and on one. Best of $REPEAT runs (default 3), as
# wall and CPU seconds of the whole run.
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building lagbin and
# the data generator there if needed.
set -euo pipefail
name=lagbin_directional_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
samples=${1:-50000}

bench_build lagbin lagbin_gen
bench_workdir
cd "$work"
"$build/bin/lagbin_gen" "$samples" 1 >table.txt

plain=(table.txt sv.out --max-lag 100 --bins 100 --no-detrend)
declare -A extra=(
  ["plain"]=""
  ["1 direction"]="--direction 45"
  ["4 directions"]="--direction 0,45,90,135"
  ["map"]="--map map.nc"
  ["4 directions + map"]="--direction 0,45,90,135 --map map.nc"
)
echo "lagbin, $samples samples over 32..49 N, 127..116 W, 100 km in 100 bins; best of $repeat"
echo "seconds wall / cpu, on $(nproc) threads and on 1"
for c in "plain" "1 direction" "4 directions" "map" "4 directions + map"; do
  # shellcheck disable=SC2206
  args=("${plain[@]}" ${extra[$c]})
  read -r w c1 < <(bench_best run.log "$build/bin/lagbin" "${args[@]}")
  read -r w1 c11 < <(LAGBIN_THREADS=1 bench_best run.log "$build/bin/lagbin" "${args[@]}")
  printf '%-24s %7.2f / %7.2f     1 thread: %7.2f / %7.2f\n' "$c" "$w" "$c1" "$w1" "$c11"
done
