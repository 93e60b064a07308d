#!/usr/bin/env bash
# What --trace costs: ifsdrift-render with and without it, run in turn, PAIRS
# pairs. It prints the best of each (a neighbour on a shared machine only adds
# time) and the median of the pairs' own ratios (each pair ran side by side).
# Usage: bench/15-trace.sh [BUILD_DIR]   (FRAMES, PAIRS, SEEDS to change the runs)
set -euo pipefail
build=${1:-build}
render="$build/hosts/render/ifsdrift-render"
frames=${FRAMES:-20000}
pairs=${PAIRS:-5}
seeds=${SEEDS:-"4242 9 60000"}
[[ -x "$render" ]] || { echo "15-trace.sh: $render was not built" >&2; exit 1; }

took() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $(( (end - start) / 1000 )); }
echo "ifsdrift-render --seed S --frames $frames, with and without --trace, $pairs pairs"
printf '%-6s %12s %12s %11s %13s\n' seed "plain us" "trace us" "best ratio" "median ratio"
for seed in $seeds; do
  times=""
  for ((i = 0; i < pairs; i++)); do
    p=$(took "$render" --seed "$seed" --frames "$frames")
    t=$(took "$render" --seed "$seed" --frames "$frames" --trace)
    times+="$p $t"$'\n'
  done
  best_plain=$(printf '%s' "$times" | awk '{ print $1 }' | sort -n | head -1)
  best_trace=$(printf '%s' "$times" | awk '{ print $2 }' | sort -n | head -1)
  median=$(printf '%s' "$times" | awk '{ printf "%.4f\n", $2 / $1 }' | sort -n |
    awk '{ r[NR] = $1 } END { print (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }')
  awk -v s="$seed" -v p="$best_plain" -v t="$best_trace" -v m="$median" -v f="$frames" \
    'BEGIN { printf "%-6s %12.1f %12.1f %11.2f %13.2f\n", s, p / f, t / f, t / p, m }'
done
