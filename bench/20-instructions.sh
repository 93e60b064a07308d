#!/usr/bin/env bash
# Instructions per chaos-game step under callgrind, for the bare recurrence,
# plot_attractor's chaos game and a whole frame: a count that does not
# depend on how busy the machine is. Usage: bench/20-instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "20-instructions.sh: valgrind is not installed" >&2; exit 1; }
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target ifsdrift_step_probe -j "$(nproc)" >/dev/null
probe="$build/bench/ifsdrift_step_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions executed inside one function and what it calls.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$2" "$probe" "$1" >/dev/null 2>&1
  callgrind_annotate "$work/out" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

printf '%-6s %6s  %12s %12s %12s  %8s %8s\n' seed steps "recurrence" "chaos game" "frame" "game/rec" "frame/rec"
for seed in 48 246 0 136 588; do
  steps=$("$probe" "$seed" | cut -d' ' -f1)
  rec=$(count "$seed" '*probe_recurrence*')
  game=$(count "$seed" '*probe_points*')
  frame=$(count "$seed" '*probe_frame*')
  awk -v s="$seed" -v n="$steps" -v r="$rec" -v g="$game" -v f="$frame" 'BEGIN {
    printf "%-6s %6d  %8.2f I/st %8.2f I/st %8.2f I/st  %8.2f %8.2f\n", s, n, r / n, g / n, f / n, g / r, f / r }'
done
