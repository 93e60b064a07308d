#!/usr/bin/env bash
# 600 frames to an animated GIF in one step, against the route a user takes
# otherwise in the same run: the frames as PNG, then ffmpeg. Also PNG output
# on N threads against one. Reports ratios and sizes; asserts nothing.
# Usage: bench/20-gif.sh BUILD_DIR
set -euo pipefail
render="${1:?usage: $0 BUILD_DIR}/hosts/ifsdrift-render/ifsdrift-render"
frames=600
seed=7
repeats=${REPEATS:-5}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# The best of $repeats runs of a command, in seconds: the least disturbed one.
best_of() {
  local best="" start end took
  for ((i = 0; i < repeats; i++)); do
    start=$(now); "$@" >/dev/null; end=$(now)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

gif_direct() { "$render" --quiet --seed $seed --frames $frames --gif "$work/direct.gif"; }
png_frames() { rm -rf "$work/png"; "$render" --quiet --seed $seed --frames $frames --png "$work/png" --jobs "$1"; }
ffmpeg_gif() { ffmpeg -loglevel error -y -i "$work/png/frame-%06d.png" "$work/ffmpeg.gif"; }
program_only() { "$render" --quiet --seed $seed --frames $frames; }

. "$(dirname "$0")/machine_report.bash"
machine_report "${1}"
echo "ifsdrift-render --seed $seed --frames $frames, best of $repeats runs, $jobs processors"
t_program=$(best_of program_only)
t_gif=$(best_of gif_direct)
t_png=$(best_of png_frames "$jobs")
t_ffmpeg=$(best_of ffmpeg_gif)
t_route=$(awk -v a="$t_png" -v b="$t_ffmpeg" 'BEGIN { printf "%.4f", a + b }')
size_direct=$(stat -c %s "$work/direct.gif")
size_ffmpeg=$(stat -c %s "$work/ffmpeg.gif")
echo "program alone, no output:            ${t_program} s"
echo "--gif:                               ${t_gif} s, ${size_direct} bytes"
echo "--png then ffmpeg -i frame-%06d.png: ${t_route} s (${t_png} + ${t_ffmpeg}), ${size_ffmpeg} bytes"
echo "GIF speed-up:  $(ratio "$t_route" "$t_gif")x (goal >= 10)"
echo "GIF size:      $(ratio "$size_direct" "$size_ffmpeg") of ffmpeg's (goal <= 1)"

# CPU time (user + sys) of one run, in seconds, the least of $repeats.
cpu_of() {
  local best="" t
  for ((i = 0; i < repeats; i++)); do
    { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>"$work/cpu"  # bash's time: functions and their children
    t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/cpu")
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
per_frame_ms() { awk -v t="$1" -v f=$frames 'BEGIN { printf "%.3f", 1000 * t / f }'; }
c_program=$(cpu_of program_only)
c_gif=$(cpu_of gif_direct)
c_png=$(cpu_of png_frames "$jobs")
c_ffmpeg=$(cpu_of ffmpeg_gif)
c_route=$(awk -v a="$c_png" -v b="$c_ffmpeg" 'BEGIN { printf "%.3f", a + b }')
echo "CPU time (user + sys) per recorded frame, least of $repeats:"
echo "  program alone:        $(per_frame_ms "$c_program") ms"
echo "  --gif:                $(per_frame_ms "$c_gif") ms"
echo "  --png:                $(per_frame_ms "$c_png") ms"
echo "  --png then ffmpeg:    $(per_frame_ms "$c_route") ms ($(per_frame_ms "$c_png") + $(per_frame_ms "$c_ffmpeg"))"
echo "  GIF against the ffmpeg route in CPU time: $(ratio "$c_route" "$c_gif")x less"

# Encoding threads: efficiency = T1 / (N x TN) of the wall time, and the CPU
# time that N threads take for the same work against one's. The control
# is the machine itself: N independent single-thread processes of the same
# work (gzip -6 of a 600-frame trace-sized input) against one; the efficiency
# against them counts that slowdown as the machine's, not the pipeline's.
# IFSDRIFT_RECORD_STATS=1 on a run shows where its time went.
gif_jobs() { "$render" --quiet --seed $seed --frames $frames --gif "$work/jobs.gif" --jobs "$1"; }
head -c 20000000 /dev/urandom | base64 > "$work/control.in"
control() {
  local pids=() k
  for ((k = 0; k < $1; k++)); do gzip -6 -c "$work/control.in" >/dev/null & pids+=($!); done
  for k in "${pids[@]}"; do wait "$k"; done
}
t_control_one=$(best_of control 1)
for kind in png gif; do
  if [[ $kind == png ]]; then run=png_frames; else run=gif_jobs; fi
  echo "$kind on N encoding threads against one (the program's own loop stays on one):"
  t_one=$(best_of $run 1)
  c_one=$(cpu_of $run 1)
  for n in 2 4 8 "$jobs"; do
    [[ $n -le $jobs ]] || continue
    t_n=$(best_of $run "$n")
    c_n=$(cpu_of $run "$n")
    t_c=$(best_of control "$n")
    echo "  --jobs $n: ${t_n} s against ${t_one} s, speed-up $(ratio "$t_one" "$t_n")x," \
         "efficiency $(awk -v a="$t_one" -v b="$t_n" -v n="$n" 'BEGIN { printf "%.0f", 100 * a / (n * b) }') %," \
         "CPU time $(ratio "$c_n" "$c_one") x one thread's, $(per_frame_ms "$c_n") ms a frame;" \
         "$n independent gzip processes: $(ratio "$t_c" "$t_control_one") x one's time;" \
         "efficiency against them $(awk -v a="$t_one" -v b="$t_n" -v n="$n" -v c="$t_c" -v c1="$t_control_one" \
           'BEGIN { printf "%.0f", 100 * a * (c / c1) / (n * b) }') %"
  done
done
