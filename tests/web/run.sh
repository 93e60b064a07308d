#!/usr/bin/env bash
# Runs the page tests: run.sh SITE_DIR RENDERER WORK_DIR [SCRIPT [ARGS...]]
# (SCRIPT instead of the tests, given ARGS: a benchmark, screenshot.mjs). Installs
# playwright-core from the committed lockfile into WORK_DIR (once per lockfile)
# and drives Debian's Chromium; exits 77 (skipped) only when there is none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1 render=$2 work=$3
# The tests run in the work folder: a renderer named from here is found there too.
[[ "$render" == */* ]] && render=$(realpath "$render")

chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [[ -z "$chromium" ]]; then
  echo "web page tests skipped: no chromium on PATH (install Debian's chromium, or set CHROMIUM)"
  exit 77
fi
if [[ ! -f "$site/index.html" || ! -f "$site/ifsdrift.wasm" ]]; then
  echo "no site in $site: build it with 'make web'" >&2
  exit 1
fi
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [[ ! -d "$work/node_modules/playwright-core" ]]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
# The tests import playwright-core from the work folder.
cp "$here/browser.mjs" "$here/page.test.mjs" "$work/"
if [[ $# -ge 4 ]]; then cp "$4" "$work/"; fi
export CHROMIUM="$chromium" IFSDRIFT_SITE="$site" IFSDRIFT_RENDER="$render"
cd "$work"
if [[ $# -ge 4 ]]; then exec node "$(basename "$4")" "${@:5}"; fi
exec node --test --test-concurrency=1 page.test.mjs
