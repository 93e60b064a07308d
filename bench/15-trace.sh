#!/usr/bin/env bash
# What --trace costs: ifsdrift-render with and without it, run in turn, the
# best of PAIRS runs each (a neighbour on a shared machine only adds time).
# Usage: bench/15-trace.sh [BUILD_DIR]   (FRAMES, PAIRS, SEEDS to change the runs)
set -euo pipefail
build=${1:-build}
render="$build/hosts/render/ifsdrift-render"
frames=${FRAMES:-20000}
pairs=${PAIRS:-5}
seeds=${SEEDS:-"4242 9 60000"}
[[ -x "$render" ]] || { echo "15-trace.sh: $render was not built" >&2; exit 1; }

took() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $(( (end - start) / 1000 )); }
echo "ifsdrift-render --seed S --frames $frames, with and without --trace, best of $pairs pairs"
printf '%-6s %12s %12s %8s\n' seed "plain us" "trace us" ratio
for seed in $seeds; do
  best_plain="" best_trace=""
  for ((i = 0; i < pairs; i++)); do
    p=$(took "$render" --seed "$seed" --frames "$frames")
    t=$(took "$render" --seed "$seed" --frames "$frames" --trace)
    [[ -z "$best_plain" || $p -lt $best_plain ]] && best_plain=$p
    [[ -z "$best_trace" || $t -lt $best_trace ]] && best_trace=$t
  done
  awk -v s="$seed" -v p="$best_plain" -v t="$best_trace" -v f="$frames" \
    'BEGIN { printf "%-6s %12.1f %12.1f %8.2f\n", s, p / f, t / f, t / p }'
done
