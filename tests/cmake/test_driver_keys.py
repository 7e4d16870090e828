"""The window drivers' rule for a key pressed again: every press again is
reported with why, a press that never shows its effect fails the case, and
a box of the program's own stops Ctrl+Q without a report. Runs the driver's
functions against a stand-in for the key events and a scripted process."""
import subprocess
import sys

from driver import program
from driver.failures import CaseFailure


class ScriptedProcess:
    """wait() times out `lost` times, then answers the exit status."""

    def __init__(self, lost, rc=0):
        self.lost, self.rc = lost, rc

    def wait(self, timeout=None):
        if self.lost > 0:
            self.lost -= 1
            raise subprocess.TimeoutExpired("vorn.exe", timeout)
        return self.rc


def lost_times(count, result="done"):
    state = {"left": count}

    def wait():
        if state["left"] > 0:
            state["left"] -= 1
            raise program.KeyLost("nothing within 1 s")
        return result
    return wait


# name, the call, what it returns (or CaseFailure), presses, reports
CASES = [
    ("shown at once", lambda: program.press_reported("w", "space", lost_times(0)), "done", 1, 0),
    ("lost once", lambda: program.press_reported("w", "space", lost_times(1)), "done", 2, 1),
    ("lost every time", lambda: program.press_reported("w", "space", lost_times(3)), CaseFailure, 3, 2),
    ("Ctrl+Q ends at once", lambda: program.press_ctrl_q_until_exit("w", ScriptedProcess(0), timeout_s=0), 0, 1, 0),
    ("Ctrl+Q lost twice", lambda: program.press_ctrl_q_until_exit("w", ScriptedProcess(2), timeout_s=0), 0, 3, 2),
    ("Ctrl+Q never ends", lambda: program.press_ctrl_q_until_exit("w", ScriptedProcess(9), timeout_s=0),
     CaseFailure, 3, 2),
    ("Ctrl+Q held by a box", lambda: program.press_ctrl_q_until_exit("w", ScriptedProcess(9), lambda: True,
                                                                     timeout_s=0), None, 1, 0),
]


def main():
    presses = []
    program.keys = lambda window, *names, delay_s=0.15: presses.extend(names)
    failures = 0
    for name, call, expected, expected_presses, expected_reports in CASES:
        del presses[:]
        del program.REPEATS[:]
        try:
            got = call()
        except CaseFailure:
            got = CaseFailure
        ok = got == expected and len(presses) == expected_presses and len(program.REPEATS) == expected_reports
        print("%-28s %s (returned %r, presses %d, reports %r)" % (name, "ok" if ok else "FAILED", got, len(presses),
                                                                 program.REPEATS))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
