#!/usr/bin/env bash
# Instructions per chaos-game step under callgrind, for the bare recurrence,
# plot_attractor's chaos game and a whole frame: a count that does not
# depend on how busy the machine is. Usage: bench/20-instructions.sh [BUILD_DIR]
# BASELINE=OTHER_BUILD_DIR counts that build's probe too (as built: it is
# not configured or built again), a line of each for every case.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "20-instructions.sh: valgrind is not installed" >&2; exit 1; }
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target ifsdrift_step_probe -j "$(nproc)" >/dev/null
probe="$build/bench/ifsdrift_step_probe"
work=$(mktemp -d)
. "$here/bench/machine_report.bash"
machine_report "$build"
trap 'rm -rf "$work"' EXIT

# Instructions executed inside one function and what it calls: seed, frames,
# function.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$3" "$probe" "$1" "$2" >/dev/null 2>&1
  callgrind_annotate "$work/out" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

# The first frame of five seeds, then the first 200 frames of three more.
probes=("$probe")
if [[ -n "${BASELINE:-}" ]]; then
  [[ -x "$BASELINE/bench/ifsdrift_step_probe" ]] || { echo "20-instructions.sh: $BASELINE/bench/ifsdrift_step_probe was not built" >&2; exit 1; }
  probes+=("$BASELINE/bench/ifsdrift_step_probe")
fi
printf '%-6s %6s %8s  %12s %12s %12s  %8s %8s\n' seed frames steps "recurrence" "chaos game" "frame" "game/rec" "frame/rec"
for case in 48:1 246:1 0:1 136:1 588:1 4242:200 9:200 60000:200; do
  seed=${case%:*} frames=${case#*:}
  for probe in "${probes[@]}"; do
    steps=$("$probe" "$seed" "$frames" | cut -d' ' -f1)
    rec=$(count "$seed" "$frames" '*probe_recurrence*')
    game=$(count "$seed" "$frames" '*probe_points*')
    frame=$(count "$seed" "$frames" '*probe_frame*')
    awk -v s="$seed" -v fr="$frames" -v n="$steps" -v r="$rec" -v g="$game" -v f="$frame" -v b="${BASELINE:+  $probe}" 'BEGIN {
      printf "%-6s %6d %8d  %8.2f I/st %8.2f I/st %8.2f I/st  %8.2f %8.2f%s\n", s, fr, n, r / n, g / n, f / n, g / r, f / r, b }'
  done
done
