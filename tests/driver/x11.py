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
    """Focuses window and presses each key chord (xdotool names) in turn;
    with window None, the keys go where the focus is, as a person's do."""
    if window is not None:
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


_IMAGES = {}


def _image(path):
    """(width, height, RGB bytes) of a screenshot, decoded by ImageMagick
    once per file version: a case checks many regions of one screenshot."""
    stat = os.stat(path)
    key = (path, stat.st_mtime_ns, stat.st_size)
    if key not in _IMAGES:
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                              check=True).stdout
        # A binary PPM: "P6", width, height and 255, each followed by one
        # whitespace byte, then the pixels.
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        width, height = int(fields[1]), int(fields[2])
        _IMAGES.clear()
        _IMAGES[key] = (width, height, data[position + 1:position + 1 + width * height * 3])
    return _IMAGES[key]


def _pixels(path, x, y, width, height):
    """The (r, g, b) pixels, 0..255, of a region clipped to the screenshot."""
    image_width, image_height, rgb = _image(path)
    for row in range(max(y, 0), min(y + height, image_height)):
        for column in range(max(x, 0), min(x + width, image_width)):
            offset = (row * image_width + column) * 3
            yield rgb[offset], rgb[offset + 1], rgb[offset + 2]


def pixel(path, x, y):
    """(r, g, b) of one pixel of a screenshot, 0..255."""
    return next(_pixels(path, x, y, 1, 1))


def region_has_colour(path, x, y, width, height, colour, tolerance=40):
    """True when some pixel of the region is within tolerance of colour."""
    return any(all(abs(a - b) <= tolerance for a, b in zip(rgb, colour))
               for rgb in _pixels(path, x, y, width, height))
