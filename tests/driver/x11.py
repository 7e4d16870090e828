"""The X display of a window test, driven as a person would: real key
events through the X server (xdotool, so GetAsyncKeyState sees the
modifiers), windows found by their title, screenshots with ImageMagick.

The display is $DISPLAY: each window test has one of its own
(tests/window-slot.sh), so keys go to this test's windows only.
"""
import os
import subprocess
import time

from driver.failures import CaseFailure, check

SCREENSHOTS = None  # folder of the screenshots, set by the runner


def display_name():
    return os.environ["DISPLAY"]


def xdotool(*args, check_result=False):
    result = subprocess.run(["xdotool"] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    if check_result:
        check(result.returncode == 0, "xdotool %s failed" % " ".join(args))
    return result.stdout.strip()


def find_windows(title):
    out = xdotool("search", "--onlyvisible", "--name", "^%s$" % title)
    return [w for w in out.split() if w]


def wait_window(title, timeout_s=40.0):
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        windows = find_windows(title)
        if windows:
            return windows[0]
        time.sleep(0.1)
    raise CaseFailure("no window %r within %.0f s" % (title, timeout_s))


def wait_no_window(title, timeout_s=10.0):
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        if not find_windows(title):
            return
        time.sleep(0.1)
    raise CaseFailure("window %r still there" % title)


def keys(window, *names, delay_s=0.15):
    """Focuses window and presses each key chord (xdotool names) in turn."""
    xdotool("windowactivate", window)
    xdotool("windowfocus", window)
    for name in names:
        *modifiers, key = name.split("+")
        if not modifiers:
            xdotool("key", "--clearmodifiers", key)
        else:
            # The program reads the modifiers when it handles the key, as a
            # hand holds them: an instant chord lets go before a busy window
            # has looked, and Shift+F2 would arrive as F2.
            xdotool("keydown", *modifiers)
            xdotool("key", key)
            time.sleep(0.15)
            xdotool("keyup", *reversed(modifiers))
        time.sleep(delay_s)


def key_down(window, name):
    xdotool("windowfocus", window)
    xdotool("keydown", name)


def key_up(window, name):
    xdotool("windowfocus", window)
    xdotool("keyup", name)


def type_text(window, text):
    xdotool("windowfocus", window)
    xdotool("type", "--delay", "20", text)


def window_geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = {}
    for line in out.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            values[k] = v
    return values


def screenshot(name):
    os.makedirs(SCREENSHOTS, exist_ok=True)
    path = os.path.join(SCREENSHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def pixel(path, x, y):
    """(r, g, b) of one pixel of a screenshot, 0..255."""
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    line = out.splitlines()[-1]
    inside = line[line.index("(") + 1:line.index(")")]
    parts = [float(p.strip().rstrip("%")) for p in inside.split(",")[:3]]
    return tuple(int(round(p)) for p in parts)


def region_has_colour(path, x, y, width, height, colour, tolerance=40):
    """True when some pixel of the region is within tolerance of colour."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8",
                          "txt:-"], stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in out.splitlines()[1:]:
        inside = line[line.index("(") + 1:line.index(")")]
        rgb = [float(p.strip().rstrip("%")) for p in inside.split(",")[:3]]
        if all(abs(a - b) <= tolerance for a, b in zip(rgb, colour)):
            return True
    return False

