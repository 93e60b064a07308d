#!/usr/bin/env bash
# The chaos game, the adapter and the whole program against their baselines,
# measured in one run; then whether the program's memory grows with frames.
# Usage: bench/10-core.sh [BUILD_DIR] [benchmark options...]
# BASELINE=OTHER_BUILD_DIR runs that build's benchmark too, the two in turn
# ROUNDS times (default 3), for figures side by side in one run.
set -euo pipefail
build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)

# Configure again: Google Benchmark may have been installed after the build
# folder was first configured.
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target ifsdrift_core_bench ifsdrift-render -j "$(nproc)" >/dev/null
bench="$build/bench/ifsdrift_core_bench"
[[ -x "$bench" ]] || { echo "10-core.sh: $bench was not built (is libbenchmark-dev installed?)" >&2; exit 1; }

. "$here/bench/machine_report.bash"
machine_report "$build"
# Repetitions in random order, so that a slow spell of a shared machine hits
# measurements and their baselines alike; the table takes the fastest of the
# five, since a neighbour only ever adds time.
run_bench() {
  "$1" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 "${@:2}"
}
if [[ -z "${BASELINE:-}" ]]; then
  run_bench "$bench" "$@"
else
  baseline_bench="$BASELINE/bench/ifsdrift_core_bench"
  [[ -x "$baseline_bench" ]] || { echo "10-core.sh: $baseline_bench was not built" >&2; exit 1; }
  rounds=${ROUNDS:-3}
  for ((round = 1; round <= rounds; round++)); do
    for b in "$bench" "$baseline_bench"; do
      echo "-- $b, round $round of $rounds: the table"
      run_bench "$b" "$@" 2>/dev/null | sed -n '/^measurement /,$p'
    done
  done
fi
echo
echo "-- peak memory of ifsdrift-render against the number of frames"
render="$build/hosts/ifsdrift-render/ifsdrift-render"
for frames in 10 1000 10000; do
  kib=$(/usr/bin/time -f %M "$render" --seed 48 --frames "$frames" 2>&1 >/dev/null | tail -1)
  printf '%6d frames: %s KiB maximum resident\n' "$frames" "$kib"
done
