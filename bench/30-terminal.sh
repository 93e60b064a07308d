#!/usr/bin/env bash
# ifsdrift --terminal at 30 frames a second in a 200 x 60 tmux pane: the share
# of one core it uses (the goal is at most 10 %), the same for the tmux server
# that reads its output, and the bytes written a frame.
# The program's own work for the same frames, run headless in this same run,
# is the baseline. Usage: bench/30-terminal.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
binary=$(cd "$build" && pwd)/hosts/ifsdrift/ifsdrift
render=$(cd "$build" && pwd)/hosts/ifsdrift-render/ifsdrift-render
seconds=${IFSDRIFT_BENCH_SECONDS:-10}
command -v tmux >/dev/null || { echo "30-terminal: tmux is not installed" >&2; exit 1; }

work=$(mktemp -d)
tmux_cmd=(tmux -u -f /dev/null -S "$work/socket")
trap '"${tmux_cmd[@]}" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run: prints "cpu% tmux-cpu% frames-shown" and leaves --stats in $work/stats-$1.
measure() {
    local colours=$1
    "${tmux_cmd[@]}" kill-server 2>/dev/null || true
    "${tmux_cmd[@]}" new-session -d -x 200 -y 60 \
        "IFSDRIFT_TEST_CLOCK=4242 LANG=C.UTF-8 exec '$binary' --terminal --fps 30 --colors $colours --stats 2>'$work/stats-$colours'"
    local pid server
    pid=$("${tmux_cmd[@]}" display-message -p '#{pane_pid}')
    server=$("${tmux_cmd[@]}" display-message -p '#{pid}')
    sleep 1  # past start-up
    local start_ticks server_start start_time end_ticks server_end end_time
    start_ticks=$(cpu_ticks "$pid"); server_start=$(cpu_ticks "$server"); start_time=$(date +%s.%N)
    sleep "$seconds"
    end_ticks=$(cpu_ticks "$pid"); server_end=$(cpu_ticks "$server"); end_time=$(date +%s.%N)
    "${tmux_cmd[@]}" send-keys x
    for _ in $(seq 100); do grep -q "terminal output" "$work/stats-$colours" 2>/dev/null && break; sleep 0.1; done
    awk -v a="$start_ticks" -v b="$end_ticks" -v c="$server_start" -v d="$server_end" -v t0="$start_time" \
        -v t1="$end_time" -v hz="$ticks_per_second" \
        'BEGIN { wall = t1 - t0; printf "%.1f %.1f\n", 100 * (b - a) / hz / wall, 100 * (d - c) / hz / wall }'
}

# Baseline: the program's own frames, headless, as many as the run draws.
frames=$((30 * seconds))
start=$(date +%s.%N)
"$render" --seed 4242 --frames "$frames" >/dev/null
end=$(date +%s.%N)
program_share=$(awk -v t0="$start" -v t1="$end" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * (t1 - t0) / s }')

. "$(dirname "$0")/machine_report.bash"
machine_report "$build"
echo "ifsdrift --terminal, 200 x 60, 30 frames a second, ${seconds} s a run"
echo "  the program itself (headless, same frames): ${program_share} % of one core"
for colours in 256 truecolor; do
    read -r host_share tmux_share < <(measure "$colours")
    echo "  --colors $colours: ${host_share} % of one core (goal <= 10 %); tmux reading it: ${tmux_share} %"
    sed 's/^/    /' "$work/stats-$colours"
done
