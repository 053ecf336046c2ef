# What the benchmark scripts share; each sources it after setting `name`
# (its own name, for messages). Sets root and build (SEDVARIO_BUILD_DIR).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SEDVARIO_BUILD_DIR:-$root/build}
source "$root/scripts/jobs.sh"

# bench_build TARGET...: configures the build folder when it is new and
# builds the targets the script runs, two compilations at once at most (fewer
# when SEDVARIO_JOBS says so).
bench_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target "$@" -j "$((njobs < 2 ? njobs : 2))" >/dev/null
}

# bench_need COMMAND...: stops the script unless every command is installed.
bench_need() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null || { echo "$name: $c not found (scripts/setup installs it)" >&2; exit 1; }
  done
}

# bench_need_gstat: R with gstat and sp, the peers' yardstick; installed as
# root or with sudo when missing.
bench_need_gstat() {
  Rscript -e 'suppressMessages({library(sp); library(gstat)})' >/dev/null 2>&1 && return
  local as_root
  if [ "$(id -u)" -eq 0 ]; then as_root=(); elif command -v sudo >/dev/null; then as_root=(sudo); else
    echo "$name: R with gstat and sp is missing and there is no root or sudo to install it" >&2
    exit 1
  fi
  echo "$name: installing R, gstat and sp" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends r-base-core r-cran-gstat r-cran-sp >/dev/null
}

# bench_workdir [PARENT]: a fresh folder in `work` (below PARENT, default the
# system's), removed when the script ends.
bench_workdir() {
  work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# bench_once LOG COMMAND...: "wall cpu" seconds (cpu = user + system) of one
# run, its output in LOG; a failed run stops the script with the log.
bench_once() {
  local log=$1
  shift
  /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" >"$log" 2>&1 ||
    { echo "$name: $1 failed:" >&2; cat "$log" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' "$work/time.txt"
}

# bench_best LOG COMMAND...: the best wall and the best cpu seconds of
# $repeat runs, as "wall cpu". Other work on the machine inflates the wall
# clock; the CPU time is the steadier figure then.
bench_best() {
  local bw="" bc="" w c
  for _ in $(seq "$repeat"); do
    read -r w c < <(bench_once "$@")
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN { print (b == "" || a < b) ? a : b }')
    bc=$(awk -v a="$c" -v b="$bc" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$bw $bc"
}

# bench_waves_table N: a culled table of N samples over 43-46 N, 127-124 W,
# a smooth wave field with a slope in latitude and white noise, on standard
# output. Smoother than any von Karman field: mlfit's nu ends on its bound.
bench_waves_table() {
  awk -v n="$1" 'BEGIN { srand(5); print "\"lat\", \"lon\", \"depth\",  \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\""
    for (i = 0; i < n; i++) { lat = 43 + 3 * rand(); lon = -127 + 3 * rand()
      gs = 2 + sin(5 * lat) * cos(4 * lon) + 0.002 * (lat - 43) * 100 + 0.3 * (rand() - 0.5)
      printf "%.5f, %.5f, %d, 1, 60, 30, 9, %.2f, 1.2\n", lat, lon, 100 + int(2000 * rand()), gs } }'
}
