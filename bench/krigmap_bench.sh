#!/usr/bin/env bash
# Times krigmap's map beside R gstat's krige() on the same samples and
# nodes: ordinary kriging with the K = 32 nearest (nmax), the same Matern
# (von Karman) model, positions in km (equirectangular about the mean
# latitude, as gstat wants projected coordinates). Prints both times and the
# ratio; then krigmap's anisotropic model (angle 30, ratio 0.5) beside the
# isotropic one on the same table and nodes, with the ratio of their times;
# then krigmap alone on a large map with its time and peak memory.
#   bench/krigmap_bench.sh [SAMPLES NODES_PER_SIDE [BIG_SAMPLES BIG_NODES_PER_SIDE]]
# (default 20000 200, then 100000 1000: 40,000 and 1,000,000 nodes; 0 as
# BIG_SAMPLES skips the large map).
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building krigmap
# there if needed; installs R and gstat when missing (GSTAT=0 skips the
# comparison with gstat). Each of a pair is run $REPEAT times (default 3), in
# turn; the best times count, and for the anisotropic pair the medians too.
set -euo pipefail
name=krigmap_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
n=${1:-20000} side=${2:-200} bign=${3:-100000} bigside=${4:-1000}
model=0.05,0.4,0.3,0.5   # N2, H2, Ko (1/km), nu

bench_build krigmap

gstat=${GSTAT:-1}
[ "$gstat" = 0 ] || bench_need_gstat

bench_workdir

# A culled table of n samples over 43-46 N, 127-124 W: a smooth field and noise.
table() {
  awk -v n="$1" 'BEGIN { srand(5); print "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\""
    for (i = 0; i < n; i++) { lat = 43 + 3 * rand(); lon = -127 + 3 * rand()
      gs = 2 + sin(5 * lat) * cos(4 * lon) + 0.3 * (rand() - 0.5)
      printf "%.5f, %.5f, %d, 1, 60, 30, 9, %.2f, 1.2\n", lat, lon, 100 + int(2000 * rand()), gs } }'
}
spacing() { awk -v s="$1" 'BEGIN { printf "%.10g", 3 / (s - 1) }'; }

cat >"$work/peer.R" <<'REOF'
suppressMessages({ library(sp); library(gstat) })
args <- commandArgs(TRUE)
d <- read.table(args[1], sep = ",", skip = 1, col.names = c("lat", "lon", "depth", "g", "s", "m", "c", "gs", "sort"))
side <- as.integer(args[2])
p <- as.numeric(strsplit(args[3], ",")[[1]])
lat0 <- mean(d$lat) * pi / 180
km <- 1000 / 9
d$x <- d$lon * cos(lat0) * km
d$y <- d$lat * km
coordinates(d) <- ~x + y
g <- expand.grid(lon = seq(-127, -124, length.out = side), lat = seq(43, 46, length.out = side))
g$x <- g$lon * cos(lat0) * km
g$y <- g$lat * km
coordinates(g) <- ~x + y
m <- vgm(psill = p[2], model = "Mat", range = 1 / p[3], kappa = p[4], nugget = p[1])
t <- system.time(k <- krige(gs ~ 1, d, g, model = m, nmax = 32, debug.level = 0))
stopifnot(nrow(k) == side * side, all(is.finite(k$var1.pred)))
cat(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]], "\n")
REOF

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
table "$n" >"$work/t.txt"
args=(t.txt --model "$model" --region -127/-124/43/46 --spacing "$(spacing "$side")" --output p.nc --stddev s.nc)
if [ "$gstat" != 0 ]; then
  best_w="" best_c="" gw="" gc=""
  for _ in $(seq "$repeat"); do
    (cd "$work" && /usr/bin/time -o time.txt -f "%e %U %S" "$build/bin/krigmap" "${args[@]}" >/dev/null) ||
      { echo "krigmap_bench: krigmap failed" >&2; exit 1; }
    read -r w c < <(awk '{ print $1, $2 + $3 }' "$work/time.txt")
    best_w=$(min "$w" "$best_w") best_c=$(min "$c" "$best_c")
    read -r w c < <(Rscript "$work/peer.R" "$work/t.txt" "$side" "$model")
    gw=$(min "$w" "$gw") gc=$(min "$c" "$gc")
  done
  echo "$n samples onto $((side * side)) nodes, K = 32, best of $repeat; seconds wall / cpu"
  printf '%-40s %7.2f / %7.2f\n' "krigmap (map and standard error)" "$best_w" "$best_c"
  printf '%-40s %7.2f / %7.2f\n' "gstat krige (nmax 32)" "$gw" "$gc"
  awk -v a="$best_w" -v b="$gw" -v c="$best_c" -v d="$gc" \
    'BEGIN { printf "%-40s %7.3f / %7.3f\n", "ratio krigmap / gstat", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
fi

# The anisotropic model beside the isotropic one: the same map, the range
# across the major axis half the range along it.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
aargs=()
for a in "${args[@]}"; do aargs+=("$([ "$a" = "$model" ] && echo "$model,30,0.5" || echo "$a")"); done
: >"$work/iso.t"
: >"$work/aniso.t"
for _ in $(seq "$repeat"); do
  (cd "$work" && bench_once krigmap.log "$build/bin/krigmap" "${args[@]}") >>"$work/iso.t"
  (cd "$work" && bench_once krigmap.log "$build/bin/krigmap" "${aargs[@]}") >>"$work/aniso.t"
done
stats() { # FILE COLUMN: "min median"
  echo "$(awk -v k="$2" '{ print $k }' "$1" | sort -g | head -1) $(awk -v k="$2" '{ print $k }' "$1" | median)"
}
read -r iwmin iwmed < <(stats "$work/iso.t" 1)
read -r icmin icmed < <(stats "$work/iso.t" 2)
read -r awmin awmed < <(stats "$work/aniso.t" 1)
read -r acmin acmed < <(stats "$work/aniso.t" 2)
echo "$n samples onto $((side * side)) nodes, K = 32, $repeat runs each; seconds wall / cpu, min and median"
printf '%-40s %7.2f / %7.2f   %7.2f / %7.2f\n' "krigmap isotropic" "$iwmin" "$icmin" "$iwmed" "$icmed"
printf '%-40s %7.2f / %7.2f   %7.2f / %7.2f\n' "krigmap anisotropic (30, 0.5)" "$awmin" "$acmin" "$awmed" "$acmed"
awk -v a="$awmin" -v b="$iwmin" -v c="$acmin" -v d="$icmin" -v e="$awmed" -v f="$iwmed" -v g="$acmed" -v h="$icmed" \
  'BEGIN { printf "%-40s %7.3f / %7.3f   %7.3f / %7.3f\n", "ratio anisotropic / isotropic",
           a / b, c / d, e / f, g / h }'

[ "$bign" -gt 0 ] || exit 0
table "$bign" >"$work/t.txt"
args=(t.txt --model "$model" --region -127/-124/43/46 --spacing "$(spacing "$bigside")" --output p.nc --stddev s.nc)
(cd "$work" && /usr/bin/time -o time.txt -f "%e %U %S %M" "$build/bin/krigmap" "${args[@]}" >/dev/null) ||
  { echo "krigmap_bench: krigmap failed" >&2; exit 1; }
read -r w c m < <(awk '{ print $1, $2 + $3, $4 }' "$work/time.txt")
echo "$bign samples onto $((bigside * bigside)) nodes, K = 32, one run"
printf '%-40s %7.2f / %7.2f, peak memory %d MB\n' "krigmap (map and standard error)" "$w" "$c" "$((m / 1024))"
