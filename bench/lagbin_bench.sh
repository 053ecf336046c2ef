#!/usr/bin/env bash
# Times lagbin beside R's gstat variogram() on the same synthetic samples and
# prints the ratios.
#   bench/lagbin_bench.sh [samples]          (default 50000)
# Cases: a 100 km maximum lag in 100 bins (gstat: the same points projected to
# km, cutoff 100, width 1), lagbin on one thread, and lagbin with a maximum
# lag beyond the box (every pair counts). lagbin is timed as a whole run
# (reading the table, writing the file); gstat only inside variogram(), after
# R has started and read the table. Best of $REPEAT runs (default 3).
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building lagbin and
# the data generator there if needed; installs R and gstat when missing.
set -euo pipefail
name=lagbin_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-3}
samples=${1:-50000}

bench_need_gstat

bench_build lagbin lagbin_gen

bench_workdir
cd "$work"
"$build/bin/lagbin_gen" "$samples" 1 >table.txt

# Best wall-clock and CPU (user + system) seconds of $repeat runs of lagbin
# with the given answers, as "wall cpu".
best_lagbin() {
  local bw="" bc="" w c
  for _ in $(seq "$repeat"); do
    /usr/bin/time -o time.txt -f "%e %U %S" "$build/bin/lagbin" <"$1" >lagbin.log 2>&1 ||
      { echo "lagbin_bench: lagbin failed:" >&2; cat lagbin.log >&2; exit 1; }
    read -r w c < <(awk '{ print $1, $2 + $3 }' time.txt)
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN { print (b == "" || a < b) ? a : b }')
    bc=$(awk -v a="$c" -v b="$bc" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$bw $bc"
}

printf '100\n100\ntable.txt\nsv100.out\nn\n' >lag100.txt
printf '5000\n100\ntable.txt\nsvall.out\nn\n' >lagall.txt

cat >gstat.R <<'EOF'
suppressMessages({library(sp); library(gstat)})
repeat_n <- as.integer(commandArgs(TRUE)[1])
d <- read.csv("table.txt", strip.white = TRUE)
lat0 <- mean(range(d$lat))
d$x <- d$lon * 111.1111111 * cos(lat0 * pi / 180)
d$y <- d$lat * 111.1111111
coordinates(d) <- ~x + y
wall <- Inf; cpu <- Inf
for (r in seq_len(repeat_n)) {
  t <- system.time(v <- variogram(gs ~ 1, d, cutoff = 100, width = 1))
  wall <- min(wall, t[["elapsed"]]); cpu <- min(cpu, t[["user.self"]] + t[["sys.self"]])
}
write.table(v[1:3, c("np", "dist", "gamma")], "gstat_head.txt", row.names = FALSE, col.names = FALSE)
cat(wall, cpu, "\n")
EOF

read -r w_lag c_lag < <(best_lagbin lag100.txt)
read -r w_one c_one < <(LAGBIN_THREADS=1 best_lagbin lag100.txt)
read -r w_r c_r < <(Rscript gstat.R "$repeat")
read -r w_all c_all < <(best_lagbin lagall.txt)
pairs=$(awk -v n="$samples" 'BEGIN { printf "%.3g", n * (n - 1) / 2 }')

echo "lagbin vs gstat variogram(), $samples samples over 32..49 N, 127..116 W; best of $repeat"
echo "seconds wall / cpu (lagbin uses $(nproc) threads unless said otherwise)"
printf '%-40s %7.2f / %7.2f\n' "lagbin, 100 km in 100 bins" "$w_lag" "$c_lag"
printf '%-40s %7.2f / %7.2f\n' "lagbin, 100 km in 100 bins, 1 thread" "$w_one" "$c_one"
printf '%-40s %7.2f / %7.2f\n' "gstat variogram(), cutoff 100, width 1" "$w_r" "$c_r"
printf '%-40s %7.2f / %7.2f\n' "lagbin, 5000 km in 100 bins ($pairs pairs)" "$w_all" "$c_all"
awk -v a="$w_r" -v b="$w_lag" -v c="$c_r" -v d="$c_lag" -v e="$w_one" \
  'BEGIN { printf "%-40s %7.1f / %7.1f   (1 thread: %.1f wall)\n", "speed-up over gstat", a / b, c / d, a / e }'
echo "first bins, lagbin (centre, semivariance, pairs) and gstat (pairs, mean distance, semivariance):"
sed -n '2,4p' sv100.out | paste -d'|' - gstat_head.txt | awk -F'|' '{ printf "  %-32s %s\n", $1, $2 }'
