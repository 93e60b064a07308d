#!/usr/bin/env bash
# What --trace costs: ifsdrift-render with and without it, PAIRS pairs a seed,
# the two runs of a pair in alternating order (plain first, then trace first,
# ...), so that a slow spell of a shared machine falls on both sides alike.
#
# For each seed it prints:
#   - the median of the pairs' wall-time ratios (trace / plain) and their
#     spread (least and greatest), the figure to read;
#   - the best run of each side, in us a frame, and their ratio;
#   - the CPU time (user + sys) a frame of each side, median over the pairs,
#     and the median of what each pair's trace run took more: what the trace
#     costs the machine, whatever the neighbours do to the wall time.
# Usage: bench/15-trace.sh [BUILD_DIR]   (FRAMES, PAIRS, SEEDS to change the runs)
set -euo pipefail
build=${1:-build}
render="$build/hosts/ifsdrift-render/ifsdrift-render"
frames=${FRAMES:-20000}
pairs=${PAIRS:-8}
seeds=${SEEDS:-"4242 9 60000 48 588"}
[[ -x "$render" ]] || { echo "15-trace.sh: $render was not built" >&2; exit 1; }
(( pairs >= 1 )) || { echo "15-trace.sh: PAIRS must be at least 1" >&2; exit 1; }

# One run: "wall_s cpu_s" on standard output.
run() {
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$render" "$@" >/dev/null 2>&1; } 2>&1) || { echo "15-trace.sh: $render $* failed" >&2; exit 1; }
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' <<<"$times"
}

. "$(dirname "$0")/machine_report.bash"
machine_report "$build"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

load() { cut -d' ' -f1 /proc/loadavg; }

echo "ifsdrift-render --seed S --frames $frames, with and without --trace, $pairs pairs a seed in ABBA order"
echo "load average at the start: $(load)"
printf '%-6s | %7s %6s %6s | %9s %9s %6s | %10s %10s %9s\n' \
  seed median least most "best pl" "best tr" ratio "cpu plain" "cpu trace" "cpu added"
printf '%-6s | %7s %6s %6s | %9s %9s %6s | %10s %10s %9s\n' \
  "" "wall" "ratio" "ratio" "us/frame" "us/frame" "" "us/frame" "us/frame" "us/frame"
for seed in $seeds; do
  rows=""  # a line a pair: plain wall, plain cpu, trace wall, trace cpu
  for ((i = 0; i < pairs; i++)); do
    if (( i % 2 == 0 )); then
      p=$(run --seed "$seed" --frames "$frames")
      t=$(run --seed "$seed" --frames "$frames" --trace)
    else
      t=$(run --seed "$seed" --frames "$frames" --trace)
      p=$(run --seed "$seed" --frames "$frames")
    fi
    rows+="$p $t"$'\n'
  done
  column() { printf '%s' "$rows" | awk -v f="$frames" "{ printf \"%.3f\\n\", $1 }"; }
  ratios=$(column '$3 / $1' | sort -g)
  med=$(median <<<"$ratios")
  least=$(head -1 <<<"$ratios")
  most=$(tail -1 <<<"$ratios")
  best_plain=$(column '$1 * 1e6 / f' | sort -g | head -1)
  best_trace=$(column '$3 * 1e6 / f' | sort -g | head -1)
  cpu_plain=$(column '$2 * 1e6 / f' | median)
  cpu_trace=$(column '$4 * 1e6 / f' | median)
  cpu_added=$(column '($4 - $2) * 1e6 / f' | median)
  awk -v s="$seed" -v m="$med" -v l="$least" -v h="$most" -v bp="$best_plain" -v bt="$best_trace" \
    -v cp="$cpu_plain" -v ct="$cpu_trace" -v ca="$cpu_added" \
    'BEGIN { printf "%-6s | %7.2f %6.2f %6.2f | %9.1f %9.1f %6.2f | %10.1f %10.1f %9.1f\n",
             s, m, l, h, bp, bt, bt / bp, cp, ct, ca }'
done
echo "load average at the end: $(load)"
