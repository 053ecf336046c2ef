#!/usr/bin/env bash
# Times cull on a 3000 x 3000 grid with 250,000 samples beside GMT reading the
# same grid (gmt grdconvert pac_bathy.asc=ef out.nc), and prints the ratio.
#   bench/cull_bench.sh [ncols nrows nsamples]
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building cull and
# the data generator there if needed. Best of $REPEAT runs (default 3).
set -euo pipefail
name=cull_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
ncols=${1:-3000} nrows=${2:-3000} nsamples=${3:-250000}

bench_build cull make_cull_data
bench_need gmt

bench_workdir
cd "$work"
"$build/bin/make_cull_data" "$ncols" "$nrows" "$nsamples"

export GMT_USERDIR="$work/.gmt" GMT_TMPDIR="$work"
grid_mb=$(du -m pac_bathy.asc | cut -f1)
read -r w_cull c_cull < <(bench_best cull.log "$build/bin/cull")
mv pac_ext.data samples.data
head -n 1 samples.data >pac_ext.data
read -r w_grid c_grid < <(bench_best cull.log "$build/bin/cull")
mv samples.data pac_ext.data
read -r w_gmt c_gmt < <(bench_best gmt.log gmt grdconvert pac_bathy.asc=ef out.nc)
[ -s out.nc ] || { echo "cull_bench: gmt grdconvert wrote nothing" >&2; exit 1; }

echo "grid ${ncols} x ${nrows} (${grid_mb} MB), ${nsamples} samples, best of ${repeat}; seconds wall / cpu"
printf '%-26s %6.2f / %6.2f\n' "cull, whole run" "$w_cull" "$c_cull"
printf '%-26s %6.2f / %6.2f\n' "cull, header-only table" "$w_grid" "$c_grid"
printf '%-26s %6.2f / %6.2f\n' "gmt grdconvert =ef" "$w_gmt" "$c_gmt"
awk -v a="$w_cull" -v b="$w_gmt" -v c="$c_cull" -v d="$c_gmt" \
  'BEGIN { printf "%-26s %6.2f / %6.2f\n", "ratio cull / gmt", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
