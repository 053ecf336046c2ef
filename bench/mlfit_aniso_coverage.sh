#!/usr/bin/env bash
# Coverage of mlfit --anisotropic's standard errors: N tables (default 10),
# each an exact realisation of the same anisotropic field (mlfit_aniso_gen:
# N2 0.1, H2 0.9, Ko 0.1 per km, nu 0.5, angle 30, ratio 0.5) at SAMPLES
# (default 1500) random positions, fitted with 30 neighbours (EXTRA="..."
# adds options, e.g. --exact). Per table the estimates; then per parameter
# the mean, the rms deviation from the truth, the mean error and how many
# intervals estimate +- 1.96 errors hold the truth.
#   bench/mlfit_aniso_coverage.sh [N [SAMPLES]]
set -euo pipefail
name=mlfit_aniso_coverage
. "$(dirname "$0")/lib.sh"
count=${1:-10} samples=${2:-1500}
bench_build mlfit mlfit_aniso_gen
bench_workdir
cd "$work"
for seed in $(seq 1 "$count"); do
  "$build/bin/mlfit_aniso_gen" "$samples" "$seed" >"t$seed.txt"
  /usr/bin/time -o time.txt -f "%e" "$build/bin/mlfit" "t$seed.txt" --anisotropic ${EXTRA:-} >"r$seed.txt" 2>&1 || true
  awk -v seed="$seed" -v secs="$(cat time.txt)" '
    $2 == "=" && $1 ~ /^(N2|H2|Ko|nu|angle|ratio)$/ { v[$1] = $3; e[$1] = ($4 == "+-" && $5 != "undetermined") ? $5 : "nan" }
    /^stopped:/ { sub(/^stopped: /, ""); why = $0 }
    /^neighbours chosen again/ { chosen++ }
    END { printf "%d", seed
          n = split("N2 H2 Ko nu angle ratio", q, " ")
          for (i = 1; i <= n; i++) printf " %s %s", v[q[i]], e[q[i]]
          printf " %d %s | %s\n", chosen, secs, why }' "r$seed.txt" >>rows.txt
done
echo "mlfit --anisotropic ${EXTRA:-}, $count tables of $samples samples (truth 0.1 0.9 0.1 0.5 30 0.5)"
echo "seed   N2 +- err   H2 +- err   Ko +- err   nu +- err   angle +- err   ratio +- err   choices  s | stopped"
cat rows.txt
awk 'BEGIN { split("0.1 0.9 0.1 0.5 30 0.5", t, " "); split("N2 H2 Ko nu angle ratio", q, " ") }
     { for (k = 1; k <= 6; k++) { v = $(2 * k); e = $(2 * k + 1); n[k]++; s[k] += v; d[k] += (v - t[k])^2
         if (e != "nan") { ne[k]++; se[k] += e; if ((v - t[k])^2 <= (1.96 * e)^2) c[k]++ } } }
     END { printf "%-6s %9s %9s %9s %9s %8s\n", "", "truth", "mean", "rms dev", "mean err", "covered"
           for (k = 1; k <= 6; k++)
             printf "%-6s %9g %9.4g %9.3g %9.3g %5d/%d\n", q[k], t[k], s[k] / n[k], sqrt(d[k] / n[k]),
                    ne[k] ? se[k] / ne[k] : 0, c[k], n[k] }' rows.txt
