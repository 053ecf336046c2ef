#!/usr/bin/env bash
# cull's peak memory on a netCDF grid far larger than what it needs: a float
# grid of 20,000 x 20,000 nodes (1.6 GB, made here by gmt grdmath, not
# compressed) with the samples in one corner. cull reads only the nodes
# around its samples, so its peak stays far below the grid's size.
#   bench/cull_biggrid.sh [nodes-per-side nsamples]
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building cull there
# if needed. The grid is made in $BIGGRID_DIR (default a scratch folder under
# /tmp) and deleted at the end.
set -euo pipefail
name=cull_biggrid
. "$(dirname "$0")/lib.sh"
n=${1:-20000} nsamples=${2:-2000}

bench_build cull
bench_need gmt
[ -x /usr/bin/time ] || { echo "cull_biggrid: /usr/bin/time not found (scripts/setup installs it)" >&2; exit 1; }

bench_workdir "${BIGGRID_DIR:-/tmp}"
cd "$work"
export GMT_USERDIR="$work/.gmt" GMT_TMPDIR="$work"

# Nodes every 0.001 degree from 0 east and north: elevations from -1 m at the
# south-west corner down to about -40,000 m at the north-east one.
last=$(awk -v n="$n" 'BEGIN { printf "%.3f", (n - 1) * 0.001 }')
start=$(date +%s)
gmt grdmath --IO_NC4_DEFLATION_LEVEL=0 -R0/"$last"/0/"$last" -I0.001 X Y ADD -1000 MUL 1 SUB = big.nc=nf
made=$(($(date +%s) - start))
grid_mb=$(du -m big.nc | cut -f1)

# Samples in the south-west corner, every one without a depth.
awk -v n="$nsamples" 'BEGIN {
  print "\"lat\", \"lon\", \"depth\", \"top\", \"base\", \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\""
  srand(1)
  for (k = 0; k < n; ++k)
    printf "%8.5f, %10.5f,  -99,   0.00,   1.00,   0,  20,  50,  30,   5.6,   1.2\n", 0.1 + 0.4 * rand(), 0.1 + 0.4 * rand()
}' >pac_ext.data

/usr/bin/time -v -o time.txt "$build/bin/cull" --grid big.nc >screen.txt
peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' time.txt)
filled=$(awk -F, 'NR > 1 && $3 + 0 != -99' pac_ext_sf.txt | wc -l)
# The grid is a plane: every depth is (lat + lon) * 1000 + 1 to the metre.
wrong=$(awk -F, 'NR > 1 { d = ($1 + $2) * 1000 + 1 - $3; if (d < -0.51 || d > 0.51) n++ } END { print n + 0 }' pac_ext_sf.txt)
[ "$wrong" = 0 ] || { echo "cull_biggrid: $wrong depths are not those of the grid" >&2; exit 1; }

echo "grid ${n} x ${n} float netCDF (${grid_mb} MB, made in ${made} s), ${nsamples} samples in one corner"
echo "cull: $(cat screen.txt)"
echo "cull: ${filled} of $(($(wc -l <pac_ext_sf.txt) - 1)) records filled, peak resident memory $((peak_kb / 1024)) MB, wall ${wall}"
