#!/usr/bin/env bash
# Instructions a frame of the page's WebAssembly program, run by node's V8
# with its optimizing compiler only, against the native renderer's, both
# counted by callgrind: a figure that does not depend on how busy the machine
# is, where the page's timings swing with it. Each count is the difference
# between runs of 500 and 100 frames of seed 1234, over 400. Then the
# page thread's paint of a refresh (planes to RGBA), the same way: 500 paints
# against 100.
# Usage: 45-web-instructions.sh BUILD (WEB_SITE: another site folder)
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
site=$(cd "${WEB_SITE:-$root/build-web/site}" && pwd)
command -v valgrind >/dev/null || { echo "45-web-instructions.sh: valgrind is not installed" >&2; exit 1; }

instructions() {
  valgrind --tool=callgrind --smc-check=all-non-file --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : //p'
}
per_frame() {  # command and its arguments, frames last
  local short long
  short=$(instructions "$@" 100)
  long=$(instructions "$@" 500)
  echo $(((long - short) / 400))
}
. "$root/bench/machine_report.bash"
machine_report "$build"
native=$(per_frame "$build/hosts/ifsdrift-render/ifsdrift-render" --seed 1234 --frames)
page=$(per_frame node --single-threaded --no-liftoff "$root/bench/web_node_run.mjs" "$site" frames)
echo "instructions a frame, seed 1234 (callgrind, frames 100 to 500):"
printf '  native ifsdrift-render      %9d\n' "$native"
printf '  the page'"'"'s program in V8   %9d (node %s, optimizing compiler only)\n' "$page" "$(node --version)"
awk -v p="$page" -v n="$native" 'BEGIN { printf "  ratio (page/native)         %9.2fx\n", p / n }'
paint=$(per_frame node --single-threaded --no-liftoff "$root/bench/web_node_run.mjs" "$site" paints)
printf '  the page'"'"'s paint of a refresh %7d (web_paint: planes to colour indices to RGBA)\n' "$paint"
