#!/usr/bin/env bash
# Times mlfit's whole runs (reading the table, the ordering and neighbour
# search, every Fisher-scoring iteration, the printout) on synthetic tables
# from lagbin_gen, and how the time grows with the samples n and the
# neighbours M:
#   - n = 5000, 10000, 20000, 50000 with M = 30;
#   - M = 10, 20, 30, 60 with n = 20000.
# Seconds wall / cpu, on all cores unless MLFIT_THREADS says otherwise;
# NS="..." and MS="..." replace the lists.
#   bench/mlfit_bench.sh
# Uses the build in $SEDVARIO_BUILD_DIR (default build/), building what it
# needs there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEDVARIO_BUILD_DIR:-$root/build}
ns=${NS:-"5000 10000 20000 50000"}
ms=${MS:-"10 20 30 60"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target mlfit lagbin_gen -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# once NAME ARGS...: wall and cpu (user + system) seconds of one run.
once() {
  local name=$1
  shift
  /usr/bin/time -o time.txt -f "%e %U %S" "$build/bin/mlfit" "$@" >"$name.log" 2>&1 ||
    { echo "mlfit_bench: mlfit failed:" >&2; cat "$name.log" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' time.txt
}

echo "mlfit, whole runs; seconds wall / cpu on $(nproc) cores"
for n in $ns; do
  [ -f "t$n.txt" ] || "$build/bin/lagbin_gen" "$n" 1 >"t$n.txt"
  read -r w c < <(once "n$n" "t$n.txt" --detrend --neighbours 30)
  printf '%-40s %8.1f / %8.1f   %s\n' "n = $n, M = 30" "$w" "$c" "$(grep -E '^iterations' "n$n.log")"
done
[ -f t20000.txt ] || "$build/bin/lagbin_gen" 20000 1 >t20000.txt
for m in $ms; do
  read -r w c < <(once "m$m" t20000.txt --detrend --neighbours "$m")
  printf '%-40s %8.1f / %8.1f   %s\n' "n = 20000, M = $m" "$w" "$c" "$(grep -E '^iterations' "m$m.log")"
done
