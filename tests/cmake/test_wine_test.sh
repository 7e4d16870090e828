#!/usr/bin/env bash
# tests/wine-test.sh with a stand-in for wine: a run is retried only when
# the program never printed a line of GoogleTest, and every retry is printed;
# a run without GoogleTest's summary line fails.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# A prefix that is ready, so that tests/wine-run.sh's check of it runs no Wine.
mkdir -p "$work/prefix"
touch "$work/prefix/.vorn-ready" "$work/prefix/.vorn-fonts" "$work/prefix/.vorn-font-links"
export VORN_WINEPREFIX="$work/prefix"
# The stand-in plays, per run, the next line of $work/script:
# "nostart" (no output, status 1), "pass", "fail" (test output, status 1),
# "cut" (stops in the middle of its cases, status 0), "silent" (no output,
# status 0), "none" (a filter that names no case), "linger" (passes, leaving
# a child that holds its output, as Wine's desktop process does).
cat >"$work/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
count=$(cat "$WORK/count" 2>/dev/null || echo 0); count=$((count + 1)); echo "$count" >"$WORK/count"
case "$(sed -n "${count}p" "$WORK/script")" in
  nostart) echo "wine: could not load kernel32.dll" >&2; exit 1 ;;
  pass) echo "Running main() from gtest_main.cc"; echo "[==========] Running 1 test from 1 test suite."
        echo "[==========] 1 test from 1 test suite ran. (5 ms total)"; echo "[  PASSED  ] 1 test."; exit 0 ;;
  fail) echo "[==========] Running 1 test from 1 test suite."; echo "[  FAILED  ] A.B"
        echo "[==========] 1 test from 1 test suite ran. (5 ms total)"; exit 1 ;;
  cut) echo "Running main() from gtest_main.cc"; echo "[==========] Running 2 tests from 1 test suite."
       echo "[ RUN      ] A.B"; exit 0 ;;
  silent) exit 0 ;;
  linger) (sleep 23; touch "$WORK/child-ended") & echo $! >"$WORK/child"
          echo "Running main() from gtest_main.cc"; echo "[==========] Running 1 test from 1 test suite."
          echo "[==========] 1 test from 1 test suite ran. (5 ms total)"; echo "[  PASSED  ] 1 test."; exit 0 ;;
  none) echo "Running main() from gtest_main.cc"; echo "[==========] Running 0 tests from 0 test suites."
        echo "[==========] 0 tests from 0 test suites ran. (0 ms total)"; echo "[  PASSED  ] 0 tests."; exit 0 ;;
esac
STANDIN
chmod +x "$work/bin/wine"

failures=0
# name | runs the stand-in plays | expected status | expected runs | expected retry lines
while IFS='|' read -r name runs status expected_runs retries; do
  printf '%s\n' $runs >"$work/script"
  rm -f "$work/count"
  output=$(WORK="$work" PATH="$work/bin:$PATH" bash "$here/../wine-test.sh" test_x.exe 2>&1)
  rc=$?
  got_runs=$(cat "$work/count")
  # The run is over when the program is, not when a child it left lets go
  # of the output.
  if [ -f "$work/child" ]; then
    if [ -f "$work/child-ended" ]; then
      echo "case \"$name\": the run waited for the child the program left" >&2
      failures=$((failures + 1))
    fi
    kill -9 "$(cat "$work/child")" 2>/dev/null
    pkill -x -f "sleep 23" 2>/dev/null
    rm -f "$work/child" "$work/child-ended"
  fi
  got_retries=$(grep -c 'starting it once more' <<<"$output")
  if [ "$rc" != "$status" ] || [ "$got_runs" != "$expected_runs" ] || [ "$got_retries" != "$retries" ]; then
    echo "case \"$name\": status $rc, runs $got_runs, retry lines $got_retries;" \
      "expected $status, $expected_runs, $retries" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
passes at once|pass|0|1|0
a failed test is not run again|fail pass|1|1|0
Wine did not start, then passes|nostart pass|0|2|1
Wine did not start, then the test fails|nostart fail|1|2|1
Wine did not start twice|nostart nostart|1|2|1
stopped in the middle with status 0|cut pass|1|1|0
status 0 without a line of GoogleTest|silent pass|1|1|0
no test ran|none pass|1|1|0
a child left holding the output|linger|0|1|0
CASES
[ "$failures" = 0 ] || exit 1
echo "wine-test: every case as expected"
