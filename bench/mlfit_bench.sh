#!/usr/bin/env bash
# Times mlfit's whole runs (reading the table, the ordering and neighbour
# search, every Fisher-scoring iteration, the printout) on synthetic tables
# from lagbin_gen, and how the time grows with the samples n and the
# neighbours M:
#   - n = 5000, 10000, 20000, 50000 with M = 30;
#   - M = 10, 20, 30, 60 with n = 20000;
#   - --anisotropic beside the isotropic fit at n = 50000, M = 30 (the time
#     ratio, cpu, is printed; lagbin_gen's waves make the field anisotropic).
# Seconds wall / cpu, on all cores unless MLFIT_THREADS says otherwise;
# NS="...", MS="..." and AS="..." replace the lists (AS="" skips the last).
#   bench/mlfit_bench.sh
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building what it
# needs there.
set -euo pipefail
name=mlfit_bench
. "$(dirname "$0")/lib.sh"
ns=${NS:-"5000 10000 20000 50000"}
ms=${MS:-"10 20 30 60"}
as=${AS-"50000"}

bench_build mlfit lagbin_gen

bench_workdir
cd "$work"


echo "mlfit, whole runs; seconds wall / cpu on $(nproc) cores"
for n in $ns; do
  [ -f "t$n.txt" ] || "$build/bin/lagbin_gen" "$n" 1 >"t$n.txt"
  read -r w c < <(bench_once "n$n.log" "$build/bin/mlfit" "t$n.txt" --detrend --neighbours 30)
  printf '%-40s %8.1f / %8.1f   %s\n' "n = $n, M = 30" "$w" "$c" "$(grep -E '^iterations' "n$n.log")"
done
[ -f t20000.txt ] || "$build/bin/lagbin_gen" 20000 1 >t20000.txt
for m in $ms; do
  read -r w c < <(bench_once "m$m.log" "$build/bin/mlfit" t20000.txt --detrend --neighbours "$m")
  printf '%-40s %8.1f / %8.1f   %s\n' "n = 20000, M = $m" "$w" "$c" "$(grep -E '^iterations' "m$m.log")"
done
for n in $as; do
  [ -f "t$n.txt" ] || "$build/bin/lagbin_gen" "$n" 1 >"t$n.txt"
  read -r w c < <(bench_once "i$n.log" "$build/bin/mlfit" "t$n.txt" --detrend --neighbours 30)
  read -r aw ac < <(bench_once "a$n.log" "$build/bin/mlfit" "t$n.txt" --detrend --neighbours 30 --anisotropic)
  printf '%-40s %8.1f / %8.1f   %s\n' "n = $n, M = 30" "$w" "$c" "$(grep -E '^iterations' "i$n.log")"
  printf '%-40s %8.1f / %8.1f   %s, %s neighbour choices, cpu ratio %.2f\n' "n = $n, M = 30, --anisotropic" "$aw" "$ac" \
    "$(grep -E '^iterations' "a$n.log")" "$(grep -c '^neighbours chosen again' "a$n.log")" "$(awk -v a="$ac" -v b="$c" 'BEGIN { print a / b }')"
done
