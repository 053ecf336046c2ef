#!/usr/bin/env bash
# Times gridkrig (20 passes) on n samples over its fixed region beside one
# pass of R's gstat simple kriging at the same positions (krige with
# beta = 0, nmax = 10, Matern model kappa 0.5, psill 0.5625, range 1/0.22 km),
# and prints the ratio, for each n given (default 10,000 and 100,000).
#   bench/gridkrig_bench.sh [n ...]
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building gridkrig
# and the data generator there if needed; installs R and gstat when missing.
# Each is run $REPEAT times (default 5), in turn; the best times count.
set -euo pipefail
name=gridkrig_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

bench_build gridkrig make_gridkrig_data

bench_need_gstat

bench_workdir
mkdir -p "$work/run" "$work/atl.dir/li_map.dir"
input="$work/atl.dir/li_map.dir/lishelf_rc.xyzgr"

# gstat: positions in km (equirectangular about the mean latitude), the timing
# taken around krige() alone.
cat >"$work/peer.R" <<'REOF'
suppressMessages({ library(sp); library(gstat) })
args <- commandArgs(TRUE)
d <- read.table(args[1], col.names = c("x", "y", "d", "z", "s"))
lat0 <- mean(d$y) * pi / 180
d$xk <- d$x * cos(lat0) * 1000 / 9
d$yk <- d$y * 1000 / 9
coordinates(d) <- ~xk + yk
m <- vgm(psill = 0.5625, model = "Mat", range = 1 / 0.22, kappa = 0.5)
t <- system.time(k <- krige(z ~ 1, d, d, model = m, beta = 0, nmax = 10, debug.level = 0))
stopifnot(nrow(k) == nrow(d), all(is.finite(k$var1.pred)))
cat(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]], "\n")
REOF

# The two run in turn, $repeat times each, so that both meet the same load
# on a shared machine; the best wall-clock and best CPU (user + system)
# seconds of each are kept.
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
for n in "${sizes[@]}"; do
  "$build/bin/make_gridkrig_data" "$n" >"$input"
  best_w="" best_c="" gw="" gc=""
  for _ in $(seq "$repeat"); do
    (cd "$work/run" && /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$build/bin/gridkrig" >/dev/null) ||
      { echo "gridkrig_bench: gridkrig failed" >&2; exit 1; }
    read -r w c < <(awk '{ print $1, $2 + $3 }' "$work/time.txt")
    best_w=$(min "$w" "$best_w") best_c=$(min "$c" "$best_c")
    read -r w c < <(Rscript "$work/peer.R" "$input")
    gw=$(min "$w" "$gw") gc=$(min "$c" "$gc")
  done
  lines=$(wc -l <"$work/atl.dir/li_map.dir/lishelf_res.xyzg")

  echo "$n samples ($lines written), best of $repeat; seconds wall / cpu"
  printf '%-34s %6.2f / %6.2f\n' "gridkrig, 20 passes" "$best_w" "$best_c"
  printf '%-34s %6.2f / %6.2f\n' "gstat krige, one pass (nmax 10)" "$gw" "$gc"
  awk -v a="$best_w" -v b="$gw" -v c="$best_c" -v d="$gc" \
    'BEGIN { printf "%-34s %6.2f / %6.2f\n", "ratio gridkrig / gstat", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
done
