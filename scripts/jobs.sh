# Sourced by the scripts that build or run tests: sets `njobs`, how many
# compilations or tests run at once. SEDVARIO_JOBS caps it, so that a shared
# machine is not taken whole; by default every core.
njobs=${SEDVARIO_JOBS:-$(nproc)}
if ! [[ $njobs =~ ^[1-9][0-9]*$ ]]; then
  echo "SEDVARIO_JOBS must be a whole number of jobs, 1 or more (not '$njobs')" >&2
  exit 2
fi
