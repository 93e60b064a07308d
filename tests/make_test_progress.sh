#!/usr/bin/env bash
# make test's filter (scripts/test-progress, or FILTER) on recorded ctest
# output: in a real terminal (tmux, 80 columns) a passing run is one line in
# all and a failing one keeps the failed test's line and output in full; piped,
# it is one line a test. Skipped (77) without tmux.
set -u
source_dir=$1
filter=${2:-$source_dir/scripts/test-progress}
data=$source_dir/tests/data/ctest-progress
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

socket=ifsdrift-progress-$$
scratch=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT

# The screen (wrapped lines joined) after the filter read the fixture in an
# 80-column terminal.
on_a_terminal() {
  local fixture=$1
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 50 -s "$fixture" \
    "bash -c '$filter < $data/$fixture.txt; touch $scratch/$fixture.done; sleep 60'"
  for _ in $(seq 500); do [[ -e $scratch/$fixture.done ]] && break; sleep 0.02; done
  tmux -L "$socket" capture-pane -p -J -t "$fixture" | sed -e 's/ *$//' | sed -e '/./,$!d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

passing=$(on_a_terminal passing)
[[ $(printf '%s\n' "$passing" | wc -l) -eq 1 ]] || fail "a passing run on a terminal is not one line:"$'\n'"$passing"
first=$(printf '%s\n' "$passing" | head -1)
[[ $first == "100% tests passed, 0 tests failed out of 2; Total Test time (real) =   0.08 sec" ]] ||
  fail "the summary line is '$first'"
tmux -L "$socket" capture-pane -p -t passing | awk 'length > 80 { bad = 1 } END { exit bad }' || fail "a line wider than the terminal"

failing=$(on_a_terminal failing)
expected=$(grep -e 'Test #2' -e '^Running' -e ': Failure' -e '^Expected' -e 'FAILED  \]' "$data/failing.txt"
           echo "67% tests passed, 1 tests failed out of 3; Total Test time (real) =   0.08 sec"
           sed -n '/^The following tests FAILED/,$p' "$data/failing.txt" | expand)
# The failure's output in full, its blank line too, and nothing of the tests that passed.
[[ $(printf '%s\n' "$failing" | grep -v '^$') == "$expected" ]] ||
  fail "a failing run on a terminal shows:"$'\n'"$failing"$'\n'"expected:"$'\n'"$expected"
printf '%s\n' "$failing" | grep -q 'Test #1\|Test #3' && fail "a passing test's line stayed on the screen"
printf '%s\n' "$failing" | grep -qx '' || fail "the failure's blank line was lost"

piped=$("$filter" < "$data/failing.txt")
[[ $(printf '%s\n' "$piped" | grep -c ' Test #') -eq 3 ]] || fail "piped, not one line a test:"$'\n'"$piped"
printf '%s\n' "$piped" | grep -q 'Start ' && fail "piped, ctest's Start lines are still there"
printf '%s\n' "$piped" | grep -q 'and so on past the edge of any terminal$' || fail "piped, the failure's output was cut"

(( failures == 0 )) && echo "ok"
exit $(( failures > 0 ))
