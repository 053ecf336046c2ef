#!/usr/bin/env bash
# Times mapgram drawing a map of 50,000 samples (a culled table over the
# demo's box, coloured by grain size) beside GMT's command-line modules
# drawing the same page from a ready lon/lat/value file, and prints the ratio.
#   bench/mapgram_bench.sh [samples]
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building mapgram and
# the table generator there if needed. Best of $REPEAT runs (default 3).
set -euo pipefail
name=mapgram_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
samples=${1:-50000}

bench_build mapgram lagbin_gen
bench_need gmt gs

bench_workdir
cd "$work"
"$build/bin/lagbin_gen" "$samples" 1 >table.txt
awk -F', *' 'NR > 1 && $8 != -99 { print $2, $1, $8 }' table.txt >points.xyz

# The same page with the gmt driver: palette, land and sea, dots, coastline,
# frame, colour bar.
cat >peer.sh <<'PEER'
set -e
R=-R-127.6/-115.4/31.1/49.9 J=-JM3.77i
gmt makecpt -Cbatlow -T-0.7/11 -Z >p.cpt
gmt pscoast $R $J -P -K -Da+f -A20/0/1 -G221/212/190 -S226/236/245 >peer.ps
gmt psxy points.xyz $R $J -O -K -Sc0.012i -Cp.cpt >>peer.ps
gmt pscoast $R $J -O -K -Da+f -A20/0/1 -W0.6p,120/60/20 >>peer.ps
gmt psbasemap $R $J -O -K -Bxaf -Byaf -BWSne >>peer.ps
gmt psscale $R $J -O -Cp.cpt -Dx1.9i/-0.55i+w3i/0.15i+h+jTC -Bxaf+lgs >>peer.ps
PEER


export VARPLOT_VIEWER= GMT_USERDIR="$work/.gmt" GMT_TMPDIR="$work"
read -r w_map c_map < <(bench_best map.log "$build/bin/mapgram" table.txt --output map.ps)
read -r w_png c_png < <(bench_best png.log "$build/bin/mapgram" table.txt --output map.ps --png map.png)
read -r w_gmt c_gmt < <(bench_best peer.log sh peer.sh)
[ -s map.png ] && [ -s peer.ps ] || { echo "mapgram_bench: a page is missing" >&2; exit 1; }

echo "${samples} samples, best of ${repeat}; seconds wall / cpu"
printf '%-28s %6.2f / %6.2f\n' "mapgram, page" "$w_map" "$c_map"
printf '%-28s %6.2f / %6.2f\n' "mapgram, page and PNG" "$w_png" "$c_png"
printf '%-28s %6.2f / %6.2f\n' "gmt modules, page" "$w_gmt" "$c_gmt"
awk -v a="$w_map" -v b="$w_gmt" -v c="$c_map" -v d="$c_gmt" \
  'BEGIN { printf "%-28s %6.2f / %6.2f\n", "ratio mapgram / gmt", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
