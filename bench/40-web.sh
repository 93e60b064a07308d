#!/usr/bin/env bash
# The page: its weight gzipped, its unpaced frame against the native one, and
# its CPU at 60 frames a second in headless Chromium. Usage: 40-web.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
site=$(cd "${WEB_SITE:-$root/build-web/site}" && pwd)
. "$root/bench/machine_report.bash"
machine_report "$build"
total=0
for file in "$site"/*; do
  size=$(gzip -9 -c "$file" | wc -c)
  printf '  %-16s %7d bytes, %6d gzipped\n' "$(basename "$file")" "$(stat -c %s "$file")" "$size"
  total=$((total + size))
done
printf 'site gzipped: %d bytes (%.1f KiB; goal: at most 100 KiB)\n' "$total" "$(echo "$total / 1024" | bc -l)"
bash "$root/tests/web/run.sh" "$site" "$build/hosts/ifsdrift-render/ifsdrift-render" "$build/web-test" "$root/bench/web_bench.mjs"
