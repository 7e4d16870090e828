"""The window drivers' rule for a run Wine could not start: started once
more and reported, and only then. Runs the driver's Program against a
stand-in for tests/wine-run.sh that plays one scripted run per call."""
import os
import sys
import tempfile

from driver import program, x11

# What Wine's loader prints when it cannot start a program.
WINE_REFUSED = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"

STAND_IN = """#!/bin/bash
# One scripted run per call: "<exit status> <stderr text> <log line or ->".
runs=%(runs)s
n=$(cat "$runs.count" 2>/dev/null || echo 0)
echo $((n + 1)) > "$runs.count"
IFS='|' read -r rc said logged < <(sed -n "$((n + 1))p" "$runs")
[ -n "$said" ] && echo "$said" >&2
if [ "$logged" != - ]; then
  log=${VORN_TEST_LOG#Z:}
  printf '%%s\\n' "$logged" >> "${log//\\\\//}"
fi
exit "$rc"
"""

# name, the scripted runs, the exit status wait_exit gives, the reports.
CASES = [
    ("refused, then ran", ["1|%s|-" % WINE_REFUSED, "3||-"], 3, 1),
    ("exit 1 without Wine's words", ["1||-", "0||-"], 1, 0),
    ("Wine's words, but the program logged", ["1|%s|box\tVorn error\tx" % WINE_REFUSED, "0||-"], 1, 0),
    ("refused twice", ["1|%s|-" % WINE_REFUSED, "1|%s|-" % WINE_REFUSED], 1, 1),
    ("a clean run", ["0||-"], 0, 0),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        build = os.path.join(top, "build")
        source = os.path.join(top, "source")
        os.makedirs(os.path.join(source, "tests"))
        os.makedirs(os.path.join(build, "program"))
        os.makedirs(os.path.join(build, "tests", "app"))
        for name in ("vorn.exe", "changelog.txt", "license.txt", "documentation.txt"):
            open(os.path.join(build, "program", name), "w").close()
        open(os.path.join(build, "tests", "app", "vorn_under_test.exe"), "w").close()
        runs = os.path.join(top, "runs.txt")
        stand_in = os.path.join(source, "tests", "wine-run.sh")
        with open(stand_in, "w") as f:
            f.write(STAND_IN % {"runs": runs})
        os.chmod(stand_in, 0o755)
        program.BUILD, program.SOURCE = build, source
        program.wine_prefix = lambda: os.path.join(top, "prefix")
        x11.display_name = lambda: ":0"
        for name, scripted, expected_rc, expected_reports in CASES:
            with open(runs, "w") as f:
                f.write("\n".join(scripted) + "\n")
            if os.path.exists(runs + ".count"):
                os.remove(runs + ".count")
            del program.REPEATS[:]
            p = program.Program("driver_start", plugins=[], audio=None)
            p.start()
            rc = p.wait_exit()
            ok = rc == expected_rc and len(program.REPEATS) == expected_reports
            print("%-40s %s (exit %d, reports %r)" % (name, "ok" if ok else "FAILED", rc, program.REPEATS))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
