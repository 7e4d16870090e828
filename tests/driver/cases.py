"""The case runner of a window driver. CTest runs each case as an entry of
its own (--case NAME, the names from --list), in a window slot of its own
(tests/window-slot.sh): its own display and Wine prefix."""
import argparse
import os
import time
import traceback

from driver import program, x11
from driver.failures import CaseFailure, SkipCase


def run_case(function):
    """Runs one case; True when it passed or was skipped."""
    name = function.__name__
    started = time.time()
    del program.REPEATS[:]
    try:
        function()
        # A key lost once is reported; lost more often, it is a fault to
        # explain, not to absorb.
        if len(program.REPEATS) > 1:
            raise CaseFailure("%d keys had to be pressed again" % len(program.REPEATS))
        status, text = "ok", ""
    except SkipCase as e:
        status, text = "skipped", str(e)
    except CaseFailure as e:
        x11.screenshot("failed_" + name)
        status, text = "FAILED", str(e)
    except Exception:  # a fault of the driver itself fails the case as well
        status, text = "FAILED", traceback.format_exc()
    for repeat in program.REPEATS:
        print("%s: %s" % (name, repeat), flush=True)
    print("%-28s %-8s %5.1f s %s" % (name, status, time.time() - started, text), flush=True)
    # Nothing of a case may outlive it: a main window left would turn the
    # next start into a second start.
    while program.STARTED:
        program.STARTED.pop().kill()
    return status != "FAILED"


def main(cases):
    """Command line of a driver: --build BUILD --source SOURCE --case NAME...,
    or --list. Returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--source")
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    by_name = {f.__name__: f for f in cases}
    if args.list:
        print("\n".join(by_name))
        return 0
    if not args.build or not args.source:
        parser.error("--build and --source are needed")
    unknown = [n for n in args.case if n not in by_name]
    if unknown:
        parser.error("no case %s" % ", ".join(unknown))
    program.BUILD = os.path.abspath(args.build)
    program.SOURCE = os.path.abspath(args.source)
    x11.SCREENSHOTS = os.path.join(program.BUILD, "screenshots")
    chosen = [by_name[n] for n in args.case] if args.case else cases
    # A failure's screenshot is only kept until the case runs again.
    for function in chosen:
        shot = os.path.join(x11.SCREENSHOTS, "failed_%s.png" % function.__name__)
        if os.path.exists(shot):
            os.remove(shot)
    results = [run_case(function) for function in chosen]
    return 0 if all(results) else 1
