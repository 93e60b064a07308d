#!/usr/bin/env bash
# ifsdrift --window at 60 frames a second on an Xvfb display: the share of one
# core it uses, SECONDS (default 10) after a second of start-up. With
# BASELINE=OTHER_BUILD_DIR that build's ifsdrift is measured too, the two in
# turn ROUNDS times (default 3). Xvfb draws in software, as no display a user
# has does, so read the figure against another build's, not on its own.
# Usage: bench/35-window.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
seconds=${IFSDRIFT_BENCH_SECONDS:-10}
command -v Xvfb >/dev/null || { echo "35-window.sh: Xvfb is not installed" >&2; exit 1; }
. "$(dirname "$0")/machine_report.bash"
machine_report "$build"

display_number=$((90 + RANDOM % 100))
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run of BUILD's ifsdrift: its share of one core.
share() {
  DISPLAY=":$display_number" IFSDRIFT_TEST_CLOCK=4242 "$1/hosts/ifsdrift/ifsdrift" --window --scale 1 --fps 60 \
    >/dev/null 2>&1 &
  local pid=$! start_ticks end_ticks start_time end_time
  sleep 1
  start_ticks=$(cpu_ticks "$pid"); start_time=$(date +%s.%N)
  sleep "$seconds"
  end_ticks=$(cpu_ticks "$pid"); end_time=$(date +%s.%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v a="$start_ticks" -v b="$end_ticks" -v t0="$start_time" -v t1="$end_time" -v hz="$ticks_per_second" \
    'BEGIN { printf "%.1f", 100 * (b - a) / hz / (t1 - t0) }'
}

echo "ifsdrift --window --scale 1 --fps 60 on Xvfb, ${seconds} s a run: % of one core"
rounds=${ROUNDS:-3}
[[ -n "${BASELINE:-}" ]] || rounds=1
for ((round = 1; round <= rounds; round++)); do
  line="  round $round: $build $(share "$build") %"
  [[ -z "${BASELINE:-}" ]] || line+=", $BASELINE $(share "$BASELINE") %"
  echo "$line"
done
