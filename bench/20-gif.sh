#!/usr/bin/env bash
# 600 frames to an animated GIF in one step, against the route a user takes
# otherwise in the same run: the frames as PNG, then ffmpeg. Also PNG output
# on N threads against one. Reports ratios and sizes; asserts nothing.
# Usage: bench/20-gif.sh BUILD_DIR
set -euo pipefail
render="${1:?usage: $0 BUILD_DIR}/hosts/render/ifsdrift-render"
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

echo "PNG frames on N threads against one (efficiency = T1 / (N x TN); the program's own loop stays on one):"
t_one=$(best_of png_frames 1)
for n in 2 4 8 "$jobs"; do
  [[ $n -le $jobs ]] || continue
  t_n=$(best_of png_frames "$n")
  echo "  --jobs $n: ${t_n} s against ${t_one} s, speed-up $(ratio "$t_one" "$t_n")x," \
       "efficiency $(awk -v a="$t_one" -v b="$t_n" -v n="$n" 'BEGIN { printf "%.0f", 100 * a / (n * b) }') % (goal >= 70)"
done
