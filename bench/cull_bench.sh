#!/usr/bin/env bash
# Times cull on a 3000 x 3000 grid with 250,000 samples beside GMT reading the
# same grid (gmt grdconvert pac_bathy.asc=ef out.nc), and prints the ratio.
#   bench/cull_bench.sh [ncols nrows nsamples]
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building cull and
# the data generator there if needed. Best of $REPEAT runs (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEDVARIO_BUILD_DIR:-$root/build}
repeat=${REPEAT:-3}
ncols=${1:-3000} nrows=${2:-3000} nsamples=${3:-250000}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target cull make_cull_data -j2 >/dev/null
command -v gmt >/dev/null || { echo "cull_bench: gmt not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/make_cull_data" "$ncols" "$nrows" "$nsamples"

# Best wall-clock and best CPU (user + system) seconds of $repeat runs of the
# command, as "wall cpu". Other work on the machine inflates the wall clock;
# the CPU time is the steadier figure then.
best() {
  local bw="" bc="" w c
  for _ in $(seq "$repeat"); do
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" >/dev/null 2>&1 || { echo "cull_bench: $1 failed" >&2; exit 1; }
    read -r w c < <(awk '{ print $1, $2 + $3 }' "$work/time.txt")
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN { print (b == "" || a < b) ? a : b }')
    bc=$(awk -v a="$c" -v b="$bc" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$bw $bc"
}

export GMT_USERDIR="$work/.gmt" GMT_TMPDIR="$work"
grid_mb=$(du -m pac_bathy.asc | cut -f1)
read -r w_cull c_cull < <(best "$build/bin/cull")
mv pac_ext.data samples.data
head -n 1 samples.data >pac_ext.data
read -r w_grid c_grid < <(best "$build/bin/cull")
mv samples.data pac_ext.data
read -r w_gmt c_gmt < <(best gmt grdconvert pac_bathy.asc=ef out.nc)
[ -s out.nc ] || { echo "cull_bench: gmt grdconvert wrote nothing" >&2; exit 1; }

echo "grid ${ncols} x ${nrows} (${grid_mb} MB), ${nsamples} samples, best of ${repeat}; seconds wall / cpu"
printf '%-26s %6.2f / %6.2f\n' "cull, whole run" "$w_cull" "$c_cull"
printf '%-26s %6.2f / %6.2f\n' "cull, header-only table" "$w_grid" "$c_grid"
printf '%-26s %6.2f / %6.2f\n' "gmt grdconvert =ef" "$w_gmt" "$c_gmt"
awk -v a="$w_cull" -v b="$w_gmt" -v c="$c_cull" -v d="$c_gmt" \
  'BEGIN { printf "%-26s %6.2f / %6.2f\n", "ratio cull / gmt", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
