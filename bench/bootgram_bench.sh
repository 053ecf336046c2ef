#!/usr/bin/env bash
# Times bootgram on the two sizes it is built for:
#   - the demo data (about 2,500 culled samples, 60 one-km bins, detrended),
#     200 replicates drawn exactly (Cholesky factor);
#   - 50,000 synthetic samples over the box (lagbin_gen), 100 replicates drawn
#     by the spectral method.
# Whole runs (reading the table, the fit, every replicate, the printout),
# best of $REPEAT runs (default 1), seconds wall / cpu, on all cores unless
# BOOTGRAM_THREADS says otherwise.
#   bench/bootgram_bench.sh
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building what it
# needs there.
set -euo pipefail
name=bootgram_bench
. "$(dirname "$0")/lib.sh"
repeat=${REPEAT:-1}

bench_build bootgram demo_gen sampletab cull lagbin_gen

bench_workdir
cd "$work"
"$build/bin/demo_gen" --out "$work" >/dev/null
"$build/bin/sampletab" >/dev/null
"$build/bin/cull" >/dev/null
"$build/bin/lagbin_gen" 50000 1 >big.txt


n_demo=$(( $(wc -l < pac_ext_sf.txt) - 1 ))
read -r w_demo c_demo < <(bench_best demo.log "$build/bin/bootgram" pac_ext_sf.txt --max-lag 60 --bins 60 --detrend --fit-lag 50 \
  --model 0.2,0.8,0.15,0.5 --free 1,1,1,0 --weights --replicates 200)
read -r w_big c_big < <(bench_best big.log "$build/bin/bootgram" big.txt --max-lag 60 --bins 60 --fit-lag 50 \
  --model 0.3,0.3,0.1,0.5 --free 1,1,1,0 --weights --replicates 100)

echo "bootgram, whole runs, best of $repeat; seconds wall / cpu on $(nproc) cores"
printf '%-58s %7.2f / %7.2f\n' "demo data, $n_demo samples, 60 bins, 200 replicates (exact)" "$w_demo" "$c_demo"
printf '%-58s %7.2f / %7.2f\n' "50000 samples, 60 bins, 100 replicates (spectral)" "$w_big" "$c_big"
grep -E '^(replicates|H2|Ko) ' demo.log | sed 's/^/  demo: /'
grep -E '^(replicates|H2|Ko) ' big.log | sed 's/^/  50000: /'
