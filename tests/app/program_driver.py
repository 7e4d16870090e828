#!/usr/bin/env python3
"""Drives the program under Wine and Xvfb as a person would: real windows,
real key events through the X server (xdotool, so GetAsyncKeyState sees the
modifiers), screenshots with ImageMagick kept under the build folder.

Each case gets a program folder of its own under build/tests/app_runs/<case>
(the program file, an ext folder with the plug-ins the case wants, mostly a
"portable" user folder so cases share nothing), runs the program, and checks
what it left: the boxes and shell calls the test program records
(tests/app/program_under_test.cpp), the files, the exit code, the samples the
recording audio output wrote, the screen.

The cases run one after another on one Xvfb display of their own: keys go to
the focused window, and a second main window would turn any start into a
"second start".

Usage: program_driver.py --build BUILD --source SOURCE [--case NAME ...]
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import time
import traceback
import wave

ARGS = None
RESULTS = []
STARTED = []  # programs of the running case, ended (by their process) after it


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


# --- X display -------------------------------------------------------------

class Display:
    def __init__(self):
        self.number = None
        self.server = None

    def start(self):
        # Xvfb picks a free display number itself and writes it to the pipe:
        # two drivers starting at once cannot pick the same one.
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        text = b""
        while not text.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            text += chunk
        os.close(read_end)
        check(text.strip().isdigit(), "Xvfb did not start")
        self.number = int(text.strip())
        self.name = ":%d" % self.number

    def stop(self):
        # Wine's desktop process of this prefix may have come up on this
        # display; it ends by itself shortly after the last window of the
        # prefix, and must not lose its display while it still runs.
        deadline = time.time() + 5.0
        while time.time() < deadline and self.desktop_process_here():
            time.sleep(0.2)
        if self.server:
            self.server.terminate()
            self.server.wait()


    def desktop_process_here(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"explorer.exe" not in f.read():
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if ("DISPLAY=%s" % self.name).encode() in env and \
                    ("WINEPREFIX=%s" % wine_prefix()).encode() in env:
                return True
        return False


DISPLAY = Display()


def xdotool(*args, check_result=False):
    env = dict(os.environ, DISPLAY=DISPLAY.name)
    result = subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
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
    folder = os.path.join(ARGS.build, "screenshots")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    env = dict(os.environ, DISPLAY=DISPLAY.name)
    subprocess.run(["import", "-window", "root", path], env=env, check=True,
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


# --- program folders -------------------------------------------------------

def recording_output_dll():
    for root, _dirs, files in os.walk(os.path.join(ARGS.build, "tests")):
        if "vorn-recording-audio.dll" in files:
            return os.path.join(root, "vorn-recording-audio.dll")
    return None


def program_dll(name):
    return os.path.join(ARGS.build, "program", "ext", name)


INPUT_PLUGINS = ["vorn-waveform.dll", "vorn-mp3.dll", "vorn-opus.dll", "vorn-vorbis.dll"]


class Program:
    """One program folder and the runs of the program in it."""

    def __init__(self, case, plugins=None, audio="recording", portable=True, real_exe=False, extra_dlls=None,
                 pitch=False):
        self.case = case
        self.folder = os.path.join(ARGS.build, "tests", "app_runs", case)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "ext"))
        exe = os.path.join(ARGS.build, "program", "vorn.exe") if real_exe else \
            os.path.join(ARGS.build, "tests", "app", "vorn_under_test.exe")
        shutil.copy(exe, os.path.join(self.folder, "vorn.exe"))
        for name in ("changelog.txt", "license.txt", "documentation.txt"):
            shutil.copy(os.path.join(ARGS.build, "program", name), self.folder)
        # Without the pitch shifter a deck plays the cache file's samples
        # exactly, which the sample comparisons rely on.
        if plugins is None:
            plugins = INPUT_PLUGINS + (["vorn-soundtouch.dll"] if pitch else [])
        for name in plugins:
            shutil.copy(program_dll(name), os.path.join(self.folder, "ext"))
            if name == "vorn-waveform.dll":
                shutil.copytree(program_dll("libsndfile"), os.path.join(self.folder, "ext", "libsndfile"))
        if audio == "recording":
            dll = recording_output_dll()
            if dll is None:
                raise SkipCase("the recording audio output is not built")
            shutil.copy(dll, os.path.join(self.folder, "ext"))
        elif audio is not None:
            for name in audio:
                if not os.path.exists(program_dll(name)):
                    raise SkipCase("%s is not built" % name)
                shutil.copy(program_dll(name), os.path.join(self.folder, "ext"))
        for source, name in (extra_dlls or []):
            shutil.copy(source, os.path.join(self.folder, "ext", name))
        self.user = os.path.join(self.folder, "portable")
        if portable:
            os.makedirs(self.user)
        self.log = os.path.join(self.folder, "test-log.txt")
        self.samples = os.path.join(self.folder, "recorded.raw")
        self.recorder_log = os.path.join(self.folder, "recorder-log.txt")
        self.process = None

    def windows_path(self, path):
        return "Z:" + path.replace("/", "\\")

    def start(self, env=None):
        full = dict(os.environ)
        full.update({
            "DISPLAY": DISPLAY.name,
            "VORN_TEST_LOG": self.windows_path(self.log),
            "VORN_RECORDER_SAMPLES": self.windows_path(self.samples),
            "VORN_RECORDER_LOG": self.windows_path(self.recorder_log),
        })
        # The prefix is fixed here: a case may change HOME, from which
        # tests/wine-run.sh would otherwise derive it.
        full["VORN_WINEPREFIX"] = wine_prefix()
        full.update(env or {})
        self.process = subprocess.Popen([os.path.join(ARGS.source, "tests", "wine-run.sh"),
                                         os.path.join(self.folder, "vorn.exe")], env=full,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        STARTED.append(self)
        return self.process

    def wait_exit(self, timeout_s=20.0):
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            self.kill()
            raise CaseFailure("the program did not end within %.0f s" % timeout_s)

    def kill(self):
        """Ends this folder's program: the process started, and the Windows
        process Wine made of it (whose command line names this folder)."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in self.pids():
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    def pids(self):
        """The processes whose command line names this folder's vorn.exe."""
        exe = os.path.join(self.folder, "vorn.exe")
        out = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if exe in line or self.windows_path(exe) in line:
                out.append(int(pid))
        return out

    def records(self):
        """The recorded boxes and shell calls: (kind, first, second) tuples."""
        if not os.path.exists(self.log):
            return []
        out = []
        with open(self.log, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t", 2)
                if len(parts) == 3:
                    out.append((parts[0], parts[1], parts[2].replace("\\n", "\n")))
        return out

    def boxes(self):
        return [(c, t) for kind, c, t in self.records() if kind == "box"]

    def wait_box(self, caption, timeout_s=10.0):
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            for c, t in self.boxes():
                if c == caption:
                    return t
            time.sleep(0.1)
        raise CaseFailure("no box %r (boxes: %r)" % (caption, self.boxes()))

    def user_file(self, name):
        return os.path.join(self.user, name)

    def recorder_events(self):
        if not os.path.exists(self.recorder_log):
            return []
        with open(self.recorder_log) as f:
            return [line.split() for line in f if line.strip()]

    def recorded_channels(self):
        for event in self.recorder_events():
            if event[0] == "open" and len(event) >= 3 and event[1] != "failed":
                return int(event[2])
        return 2

    def recorded(self):
        """The recorded stream as a list of frames (tuples of doubles)."""
        if not os.path.exists(self.samples):
            return []
        with open(self.samples, "rb") as f:
            data = f.read()
        count = len(data) // 8
        values = struct.unpack("<%dd" % count, data[:count * 8])
        channels = self.recorded_channels()
        return [values[i:i + channels] for i in range(0, count - count % channels, channels)]


def wine_prefix():
    """The prefix tests/wine-run.sh runs in, from this driver's environment."""
    if os.environ.get("VORN_WINEPREFIX"):
        return os.environ["VORN_WINEPREFIX"]
    cache = os.environ.get("VORN_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache"), "vorn")
    return os.path.join(cache, "wineprefix")


class SkipCase(Exception):
    pass


# --- fixtures --------------------------------------------------------------

def write_wav(path, frequency_hz, seconds, rate=44100, amplitude=0.5):
    """16-bit stereo sine; returns the samples as floats, left and right."""
    frames = int(seconds * rate)
    samples = []
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(round(amplitude * 32767 * math.sin(2 * math.pi * frequency_hz * i / rate)))
            data += struct.pack("<hh", v, -v)
            samples.append((v / 32768.0, -v / 32768.0))
        w.writeframes(bytes(data))
    return samples


def write_noise_wav(path, seconds, rate=44100, seed=7):
    """16-bit stereo pseudo-random noise, every frame telling its position;
    returns the frames as floats."""
    state = seed
    frames = []
    data = bytearray()
    for _ in range(int(seconds * rate)):
        pair = []
        for _c in range(2):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            pair.append(((state >> 8) % 20000) - 10000)
        data += struct.pack("<hh", *pair)
        frames.append((pair[0] / 32768.0, pair[1] / 32768.0))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))
    return frames


class Stream:
    """The recorded output, addressable by the time (the recorder's
    QueryPerformanceCounter seconds, which are this machine's raw monotonic
    clock, see now()) at which each callback started."""

    def __init__(self, program):
        self.frames = program.recorded()
        self.callbacks = []  # (start frame, frame count, seconds)
        position = 0
        for event in program.recorder_events():
            if event[0] == "callback" and len(event) >= 4:
                count = int(event[2])
                self.callbacks.append((position, count, float(event[3])))
                position += count

    def between(self, t0, t1):
        """Frames of the callbacks that started from t0 to before t1."""
        first = last = None
        for start, count, seconds in self.callbacks:
            if t0 <= seconds < t1:
                if first is None:
                    first = start
                last = start + count
        if first is None:
            return []
        return self.frames[first:last]


def sounding(frames, pair=0, threshold=1e-4):
    return [f for f in frames if abs(f[pair * 2]) > threshold or abs(f[pair * 2 + 1]) > threshold]


def frame_index(samples):
    """Map from three consecutive frames to the position of the first."""
    index = {}
    for i in range(len(samples) - 2):
        index.setdefault((samples[i], samples[i + 1], samples[i + 2]), i)
    return index


def locate(frames, index, pair=0, backward=False):
    """Track positions of recorded frames (stereo pair pair), in the order
    played; None where three frames in a row match nothing."""
    out = []
    values = [(f[pair * 2], f[pair * 2 + 1]) for f in frames]
    if backward:
        values = values[::-1]
    for i in range(len(values) - 2):
        out.append(index.get((values[i], values[i + 1], values[i + 2])))
    return out[::-1] if backward else out


def now():
    # Wine's QueryPerformanceCounter counts the raw monotonic clock.
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


def first_sound(frames, pair=0, threshold=1e-6):
    for i, frame in enumerate(frames):
        if abs(frame[pair * 2]) > threshold or abs(frame[pair * 2 + 1]) > threshold:
            return i
    return None


def sounding_frames(frames, pair=0, threshold=1e-4):
    return sum(1 for f in frames if abs(f[pair * 2]) > threshold)


def zero_crossing_rate(frames, rate, pair=0):
    """Frequency estimate of the left channel of a pair from its crossings."""
    values = [f[pair * 2] for f in frames if abs(f[pair * 2]) > 1e-4]
    crossings = sum(1 for a, b in zip(values, values[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(values) / float(rate)) if values else 0.0


# --- steps shared by cases -------------------------------------------------

MAIN_TITLE = "Vorn"


def start_main(program, env=None):
    program.start(env)
    window = wait_window(MAIN_TITLE)
    # The window exists before Wine has finished activating it; keys sent in
    # that moment are lost on a loaded machine.
    time.sleep(1.0)
    return window


def press_until_box(program, window, chord, caption):
    """Presses chord until the program shows a box with caption (a key lost
    on a loaded machine goes again); returns the box's text."""
    for attempt in range(3):
        keys(window, chord)
        try:
            return program.wait_box(caption, timeout_s=6.0 if attempt < 2 else 10.0)
        except CaseFailure:
            if attempt == 2:
                raise


def load_track(program, window, slot_key, title, path):
    """Shift+F<n>, then the path typed into the open-file dialog and Enter."""
    dialog = None
    for attempt in range(3):  # a key lost on a loaded machine goes again
        keys(window, "shift+" + slot_key)
        try:
            dialog = wait_window(title, timeout_s=8.0 if attempt < 2 else 20.0)
            break
        except CaseFailure:
            if attempt == 2:
                raise
    time.sleep(0.5)
    type_text(dialog, program.windows_path(path))
    time.sleep(1.5)
    screenshot("open_file_dialog_typed")
    xdotool("key", "Return")
    wait_no_window(title)


def exit_program(program, window, expect_box=False):
    # Under a loaded machine a key can be lost: Ctrl+Q goes again while the
    # program runs on and no box of its own has come up since.
    boxes_before = len(program.boxes())
    rc = None
    for _ in range(3):
        keys(window, "ctrl+q")
        try:
            rc = program.process.wait(timeout=6)
            break
        except subprocess.TimeoutExpired:
            if len(program.boxes()) != boxes_before:
                break
    if rc is None:
        rc = program.wait_exit()
    boxes = [c for c, _t in program.boxes()]
    check(("Exit confirmation" in boxes) == expect_box, "exit confirmation shown: %r" % boxes)
    return rc


def wait_recorded(program, frame_count, timeout_s=10.0):
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        if os.path.exists(program.samples) and os.path.getsize(program.samples) >= frame_count * 16:
            return
        time.sleep(0.1)


def check_cache_emptied(program):
    cache = program.user_file("cache")
    left = [os.path.join(r, f) for r, _d, files in os.walk(cache) for f in files]
    check(not left, "the cache folder still holds %r" % left)


# --- cases -----------------------------------------------------------------

CASES = []


def case(function):
    CASES.append(function)
    return function


@case
def startup_portable():
    p = Program("startup_portable")
    window = start_main(p)
    time.sleep(0.5)
    with open(os.path.join(ARGS.source, "resources", "preferences-default.txt"), "rb") as f:
        expected = f.read()
    with open(p.user_file("preferences-default.txt"), "rb") as f:
        check(f.read() == expected, "preferences-default.txt differs from the default text")
    with open(p.user_file("preferences.txt"), "rb") as f:
        check(b"Add your personal preferences here." in f.read(), "preferences.txt is not the stub")
    check(p.boxes() == [], "boxes at a clean start: %r" % p.boxes())
    events = p.recorder_events()
    check(events and events[0][0] == "open", "the audio output did not open: %r" % events)
    geometry = window_geometry(window)
    # The X window is the client area of the 1120 x 900 window at 50,50 (a
    # 4-pixel frame, a 19-pixel caption).
    check((geometry.get("X"), geometry.get("Y")) == ("54", "73"), "client area at %r" % geometry)
    check((geometry.get("WIDTH"), geometry.get("HEIGHT")) == ("1112", "873"), "client area size %r" % geometry)
    shot = screenshot("main_window")
    # Deck row, sampler row and waveform area drawn in their greys; labels.
    check(pixel(shot, 600, 150) == (0x33, 0x33, 0x33), "deck row colour %r" % (pixel(shot, 600, 150),))
    wave = pixel(shot, 600, 600)
    check(max(wave) < 0x33, "waveform area colour %r" % (wave,))
    check(region_has_colour(shot, *label_region(True, 0), LABEL_BLUE), "no D1 label in the deck row")
    check(region_has_colour(shot, *label_region(False, 7), LABEL_BLUE), "no S8 label in the sampler row")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    with open(p.user_file("vorn.ini")) as f:
        ini = f.read()
    for line in ("main_wnd_x=50", "main_wnd_y=50", "main_wnd_w=1120", "main_wnd_h=900", "main_wnd_maximized=0"):
        check(line in ini, "vorn.ini lacks %s:\n%s" % (line, ini))
    check([e[0] for e in p.recorder_events()][-2:] == ["close", "destroy"],
          "output not closed then destroyed: %r" % p.recorder_events()[-3:])
    check(not any(e[0] == "fault" for e in p.recorder_events()), "the output was called after destroy")
    check_cache_emptied(p)


@case
def second_start():
    first = Program("second_start")
    window = start_main(first)
    second = Program("second_start_other", audio=None)
    second.start()
    rc = second.wait_exit()
    check(rc == 0, "second start exit code %d" % rc)
    check(os.listdir(second.user) == [], "the second start wrote %r" % os.listdir(second.user))
    check(len(find_windows(MAIN_TITLE)) == 1, "more than one main window")
    exit_program(first, window)


@case
def not_portable():
    # A file named "portable" or a folder "Portable" is not portable mode:
    # the user folder is the roaming one.
    p = Program("not_portable", portable=False, audio=None)
    open(os.path.join(p.folder, "portable"), "w").close()
    p.start({"VORN_TEST_NO_ROAMING": "1"})
    rc = p.wait_exit()
    check(rc == 1, "exit code %d" % rc)
    check(p.boxes() == [("Vorn error", "Vorn cannot retrieve user's roaming directory. Press OK to exit Vorn.")],
          "boxes %r" % p.boxes())


@case
def broken_user_preferences():
    p = Program("broken_user_preferences")
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write('{ "audio_system": 0,, }')
    window = start_main(p)
    boxes = p.boxes()
    check(len(boxes) == 1 and boxes[0][0] == "Vorn: preferences parse error found", "boxes %r" % boxes)
    user = p.windows_path(p.user) + "\\"
    expected_tail = "\nin %spreferences.txt\n\nPress OK to try load the default file:\n\n%spreferences-default.txt" % (
        user, user)
    text = boxes[0][1]
    # The parse-error text ends with its own newline.
    check(text.startswith("Parse error before: line 1, column 23: }\n"), "box text %r" % text)
    check(text.endswith(expected_tail), "box text %r" % text)
    with open(p.user_file("preferences.txt")) as f:
        check(f.read() == '{ "audio_system": 0,, }', "the user file was changed")
    exit_program(p, window)


@case
def both_preferences_broken():
    p = Program("both_preferences_broken", audio=None)
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write("{")
    # A folder in the default file's place: it can be neither rewritten nor read.
    os.makedirs(p.user_file("preferences-default.txt"))
    p.start()
    rc = p.wait_exit()
    check(rc == 1, "exit code %d" % rc)
    check([c for c, _t in p.boxes()] == ["Vorn: preferences parse error found"], "boxes %r" % p.boxes())
    check(not os.path.exists(p.recorder_log), "the audio output was opened")


@case
def empty_ext():
    p = Program("empty_ext", plugins=[], audio=None)
    p.start()
    rc = p.wait_exit()
    check(rc == 1, "exit code %d" % rc)
    check(p.boxes() == [("Plugin error", "Vorn could not find any plugin. Press OK to exit Vorn.")],
          "boxes %r" % p.boxes())


@case
def no_audio_output():
    p = Program("no_audio_output", audio=None)
    p.start()
    rc = p.wait_exit()
    check(rc == 0, "exit code %d" % rc)
    check(p.boxes() == [("Audio system error", "Vorn cannot find a valid audio system.\nPress OK to close Vorn.")],
          "boxes %r" % p.boxes())
    check(not find_windows(MAIN_TITLE), "the main window is still there")


@case
def device_does_not_open():
    p = Program("device_does_not_open")
    window = start_main(p, {"VORN_RECORDER_FAIL_OPEN": "1"})
    text = p.wait_box("Audio device error")
    check(text == "Vorn cannot open the audio device with the following settings:\n\nAudio bit depth: 16-bit\n"
          "Audio sample rate: 44100\nAudio output channels: 2\n\nMake sure that the related settings are correct "
          "in Vorn preferences.", "box text %r" % text)
    check(find_windows(MAIN_TITLE), "the program did not run on")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)


@case
def bad_plugin_files():
    # A DLL that is no plug-in, and a file that is no DLL at all.
    p = Program("bad_plugin_files", extra_dlls=[(program_dll("libsndfile/libsndfile-1.dll"), "not-a-plugin.dll")])
    with open(os.path.join(p.folder, "ext", "garbage.dll"), "wb") as f:
        f.write(b"this is not a library" * 10)
    window = start_main(p)
    boxes = p.boxes()
    captions = [c for c, _t in boxes]
    check("Library error" in captions and "Plugin error" in captions, "boxes %r" % boxes)
    plugin_text = [t for c, t in boxes if c == "Plugin error"][0]
    check("not-a-plugin.dll" in plugin_text, "plug-in box %r" % plugin_text)
    exit_program(p, window)


@case
def key_to_sound():
    p = Program("key_to_sound")
    track = os.path.join(p.folder, "tone 441.wav")
    samples = write_wav(track, 441.0, 1.0)[:22050]  # the first half is compared
    window = start_main(p)
    keys(window, "F1")
    load_track(p, window, "F1", "Load track to deck 1", track)
    time.sleep(1.0)  # decode and attach
    keys(window, "space")
    time.sleep(1.5)
    # The 1 s track has ended: exit needs no confirmation.
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    frames = p.recorded()
    start = first_sound(frames)
    check(start is not None, "no sound recorded (%d frames)" % len(frames))
    # The track's own first sample is 0: align on its second one.
    played = frames[start - 1:start - 1 + len(samples)]
    check(len(played) == len(samples), "recorded %d of %d frames" % (len(played), len(samples)))
    worst = max(abs(a[0] - b[0]) + abs(a[1] - b[1]) for a, b in zip(played, samples))
    check(worst < 1e-9, "recorded samples differ from the file by %g" % worst)
    check_cache_emptied(p)


@case
def exit_confirmation():
    p = Program("exit_confirmation")
    track = os.path.join(p.folder, "long.wav")
    write_wav(track, 441.0, 20.0)
    window = start_main(p, {"VORN_TEST_ANSWERS": "no,yes"})
    keys(window, "F1")
    load_track(p, window, "F1", "Load track to deck 1", track)
    time.sleep(1.5)
    keys(window, "space")
    time.sleep(0.3)
    text = press_until_box(p, window, "ctrl+q", "Exit confirmation")
    check(text == "Vorn is active. Do you want to exit now?", "box text %r" % text)
    time.sleep(0.3)
    check(find_windows(MAIN_TITLE), "No closed the program")
    # Loading to the playing deck asks first; Yes then Cancel leaves it playing.
    text = press_until_box(p, window, "shift+F1", "Load confirmation")
    check(text == "D1 is active. Do you want to continue?", "box text %r" % text)
    dialog = wait_window("Load track to deck 1")
    keys(dialog, "Escape")
    wait_no_window("Load track to deck 1")
    rc = exit_program(p, window, expect_box=True)
    check(rc == 0, "exit code %d" % rc)
    check([c for c, _t in p.boxes()].count("Exit confirmation") == 2, "boxes %r" % p.boxes())
    check(not any(e[0] == "fault" for e in p.recorder_events()), "the output was called after destroy")


@case
def bad_track_files():
    p = Program("bad_track_files")
    garbage = os.path.join(p.folder, "garbage.wav")
    with open(garbage, "wb") as f:
        f.write(b"RIFF junk, not a wave file" * 40)
    window = start_main(p)
    load_and_wait(p, window, "F2", "Load track to deck 2", garbage)
    text = p.wait_box("Load error")
    check(text == "Vorn cannot load the following file:\n\n" + p.windows_path(garbage), "box text %r" % text)
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    check(os.path.getsize(garbage) == 40 * 26, "the file was changed")

    # A file gone between the dialog and the load.
    p = Program("deleted_track_file")
    track = os.path.join(p.folder, "gone.wav")
    write_wav(track, 441.0, 0.2)
    window = start_main(p, {"VORN_TEST_DELETE_CHOSEN": "1"})
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    text = p.wait_box("Load error")
    check(text == "Vorn cannot load the following file:\n\n" + p.windows_path(track), "box text %r" % text)
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)


@case
def missing_user_folder():
    # A user folder that cannot be made: nothing can be written or read
    # there, so the preference box shows once and the program ends.
    p = Program("missing_user_folder", portable=False, audio=None)
    missing = os.path.join(p.folder, "no", "such")
    p.start({"VORN_TEST_ROAMING": p.windows_path(missing)})
    rc = p.wait_exit()
    check(rc == 1, "exit code %d" % rc)
    check([c for c, _t in p.boxes()] == ["Vorn: preferences parse error found"], "boxes %r" % p.boxes())
    check(not os.path.exists(missing), "the folder was made")


def device_case(name, audio_system, rate, unpack):
    """A track through vorn-audio.dll into Wine's real device path, whose
    ALSA default device writes the bytes played to a file."""
    p = Program(name, audio=["vorn-audio.dll"])
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write('{ "audio_system": %d, "audio_device_samplerate": %d }' % (audio_system, rate))
    device_file = os.path.join(p.folder, "device.raw")
    with open(os.path.join(p.folder, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' % device_file)
    track = os.path.join(p.folder, "tone.wav")
    samples = write_wav(track, 441.0, 2.0, rate=rate)
    window = start_main(p, {"HOME": p.folder})
    check(p.boxes() == [], "boxes %r" % p.boxes())
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    keys(window, "space", delay_s=1.0)
    keys(window, "space")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    with open(device_file, "rb") as f:
        played = unpack(f.read())
    start = first_sound(played)
    check(start is not None, "nothing reached the device (%d frames)" % len(played))
    # What reached the device is the track converted to the device format.
    # The null device is not paced, so the feeder may fall behind it and
    # leave gaps of silence: compare the first run of sound, aligned on the
    # tone's 100-frame period.
    offsets = [k for k in range(100) if abs(played[start][0] - samples[k][0]) < 1e-6 and
               abs(played[start][1] - samples[k][1]) < 1e-6]
    check(offsets, "the first sample that reached the device is not the track's: %r" % (played[start],))
    run = 0
    worst = 0.0
    for i in range(start, min(len(played), start + 2048)):
        if abs(played[i][0]) < 1e-9 and abs(played[i][1]) < 1e-9 and abs(samples[offsets[0] + run][0]) > 1e-3:
            break  # a gap: the feeder fell behind the unpaced device
        expected = samples[offsets[0] + run]
        worst = max(worst, abs(played[i][0] - expected[0]) + abs(played[i][1] - expected[1]))
        run += 1
    check(run >= 400 and worst < 1e-6, "the device got other samples (%d frames compared, difference %g)" % (
        run, worst))


def unpack_int16_stereo(data):
    count = len(data) // 4
    values = struct.unpack("<%dh" % (count * 2), data[:count * 4])
    return [(values[i] / 32768.0, values[i + 1] / 32768.0) for i in range(0, count * 2, 2)]


def unpack_float_stereo(data):
    count = len(data) // 8
    values = struct.unpack("<%df" % (count * 2), data[:count * 8])
    return [(values[i], values[i + 1]) for i in range(0, count * 2, 2)]


@case
def device_waveout():
    device_case("device_waveout", 0, 44100, unpack_int16_stereo)


@case
def device_wasapi_shared():
    # Shared mode opens the device's mix format: 48000 Hz, 32-bit float.
    device_case("device_wasapi_shared", 2, 48000, unpack_float_stereo)


def new_user_fresh_prefix():
    """vorn.exe from the built program folder, started as a new user: in a
    Wine prefix made for this run, so nothing of the user exists yet."""
    prefix = os.path.join(ARGS.build, "tests", "app_runs", "fresh-prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    env = dict(os.environ, WINEPREFIX=prefix, VORN_WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=DISPLAY.name)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = os.path.join(ARGS.build, "tests", "app_runs", "fresh-home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    device_file = os.path.join(home, "device.raw")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' % device_file)
    env["HOME"] = home
    user = None
    process = subprocess.Popen([os.path.join(ARGS.source, "tests", "wine-run.sh"),
                                os.path.join(ARGS.build, "program", "vorn.exe")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_window(MAIN_TITLE, timeout_s=60)
        time.sleep(1.0)
        users = os.path.join(prefix, "drive_c", "users")
        for name in os.listdir(users):
            candidate = os.path.join(users, name, "AppData", "Roaming", "Vorn")
            if os.path.isdir(candidate):
                user = candidate
        check(user is not None, "no %APPDATA%\\Vorn folder was made")
        with open(os.path.join(ARGS.source, "resources", "preferences-default.txt"), "rb") as f:
            expected = f.read()
        with open(os.path.join(user, "preferences-default.txt"), "rb") as f:
            check(f.read() == expected, "preferences-default.txt differs from the default text")
        with open(os.path.join(user, "preferences.txt"), "rb") as f:
            check(f.read() == b"{\n  // Add your personal preferences here.\n}\n", "preferences.txt is not the stub")
        geometry = window_geometry(window)
        check((geometry.get("X"), geometry.get("Y"), geometry.get("WIDTH"), geometry.get("HEIGHT")) ==
              ("54", "73", "1112", "873"), "main window client area %r" % geometry)
        check(os.path.exists(device_file) and os.path.getsize(device_file) > 0,
              "the audio output did not open the device")
        screenshot("new_user_main_window")
        # A first start in a new prefix may still be settling (its desktop
        # process, fonts): a key lost then is pressed again.
        rc = None
        for _ in range(4):
            keys(window, "ctrl+q")
            try:
                rc = process.wait(timeout=8)
                break
            except subprocess.TimeoutExpired:
                continue
        check(rc is not None, "Ctrl+Q did not end the program")
        check(rc == 0, "exit code %d" % rc)
        check(not find_windows(MAIN_TITLE), "the main window is still there")
        with open(os.path.join(user, "vorn.ini")) as f:
            check("main_wnd_w=1120" in f.read(), "vorn.ini lacks the window size")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Run by its own test (its own prefix takes a while to make), not by default.
SEPARATE_CASES = [new_user_fresh_prefix]


LABEL_RED = (0xFF, 0x00, 0x00)
LABEL_BLUE = (0x80, 0x80, 0xFF)


def label_region(is_deck, index):
    """Screen rectangle of the top strip of a panel, where its label is: the
    client area starts at 54,73, the menu bar takes 19 pixels, decks are
    1112/4 wide, samplers 1112/8, each row 110 high."""
    if is_deck:
        return (54 + index * 278, 92, 278, 26)
    return (54 + index * 139, 202, 139, 26)


@case
def selection_keys():
    p = Program("selection_keys")
    window = start_main(p)
    steps = [("F3", (True, 2)), ("F7", (False, 2)), ("F10", (False, 5)), ("F12", (False, 7)), ("F1", (True, 0)),
             ("Escape", None)]
    for key, chosen in steps:
        keys(window, key, delay_s=0.4)
        shot = screenshot("selection_" + key)
        slots = [(True, i) for i in range(4)] + [(False, i) for i in range(8)]
        for slot in slots:
            red = region_has_colour(shot, *label_region(*slot), LABEL_RED, tolerance=30)
            check(red == (slot == chosen), "after %s the label of %r is %s" % (key, slot, "red" if red else "not red"))
    # F10 arrives as a system key and must not have opened the menu: Down
    # would then drop the FILE menu, and Return load to deck 1.
    keys(window, "F10", "Down", delay_s=0.3)
    check(not find_windows("Load track to deck 1"), "F10 opened the menu")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)


@case
def command_keys():
    p = Program("command_keys")
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write('{ "curses_preferences": false }')
    window = start_main(p)
    text = press_until_box(p, window, "ctrl+F3", "Version details")
    lines = text.split("\n")
    check(lines[0] == "Vorn version: 1.04 (x64)" and lines[1] == "", "version box %r" % text)
    check(lines[2].startswith("Build timestamp: ") and len(lines[2].split()) == 6, "version box %r" % text)
    commit = lines[3][len("Git commit: "):]
    check(lines[3].startswith("Git commit: ") and len(commit) == 40 and all(c in "0123456789abcdef" for c in commit),
          "version box %r" % text)
    keys(window, "ctrl+p", "alt+h", "d", "alt+h", "w", delay_s=0.4)
    time.sleep(0.3)
    shells = [(a, b) for kind, a, b in p.records() if kind == "shell"]
    user = p.windows_path(p.user) + "\\"
    folder = p.windows_path(p.folder) + "\\"
    check(shells[:3] == [("notepad.exe", user + "preferences.txt"), ("notepad.exe", folder + "documentation.txt"),
                         ("https://www.example.org/vorn/", "")], "shell calls %r" % shells)
    # Ctrl+F1, Ctrl+F2, Ctrl+F and Ctrl+P open their windows; none may reach
    # the dialog manager or change the main window.
    for key, title in (("shift+F5", "Load track to sampler 1"), ("shift+F10", "Load track to sampler 6"),
                       ("shift+F4", "Load track to deck 4")):
        keys(window, key)
        dialog = wait_window(title)
        time.sleep(0.3)
        screenshot("open_file_dialog")
        keys(dialog, "Escape")
        wait_no_window(title)
    deadline = time.time() + 5
    while time.time() < deadline and len([r for r in p.records() if r[0] == "dialog"]) < 3:
        time.sleep(0.1)
    dialogs = [(a, b) for kind, a, b in p.records() if kind == "dialog"]
    check(dialogs == [("Load track to sampler 1", ""), ("Load track to sampler 6", ""), ("Load track to deck 4", "")],
          "dialogs %r" % dialogs)
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)


def load_and_wait(p, window, slot_key, title, path):
    keys(window, slot_key)
    load_track(p, window, slot_key, title, path)
    time.sleep(1.2)  # decode and attach


@case
def transport_keys():
    p = Program("transport_keys")
    track = os.path.join(p.folder, "noise.wav")
    samples = write_noise_wav(track, 4.0)
    index = frame_index(samples)
    window = start_main(p)
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    marks = {}

    def mark(name):
        marks[name] = now()

    mark("play")
    keys(window, "space", delay_s=0.6)
    mark("pause")
    keys(window, "space", delay_s=0.5)
    mark("to_start")
    keys(window, "ctrl+z", "space", delay_s=0.4)
    mark("stop2")
    keys(window, "space", delay_s=0.3)
    mark("to_end")
    keys(window, "ctrl+x", "space", delay_s=0.4)
    mark("stop3")
    keys(window, "space", delay_s=0.3)
    mark("reverse")
    keys(window, "ctrl+z", "space", delay_s=1.4)
    keys(window, "ctrl+r", delay_s=0.6)
    mark("stop4")
    keys(window, "space", delay_s=0.3)
    mark("unload")
    keys(window, "Delete", "space", delay_s=0.5)
    mark("end")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    stream = Stream(p)
    with open(os.path.join(p.folder, "marks.txt"), "w") as f:
        for name, t in sorted(marks.items(), key=lambda item: item[1]):
            f.write("%s %.6f\n" % (name, t))

    first = locate(stream.between(marks["play"], marks["pause"]), index)
    known = [x for x in first if x is not None]
    check(len(known) > 44100 * 0.4, "Space played %d frames" % len(known))
    check(known[0] < 100 and known == sorted(known), "Space did not play forward from the start")
    check(not sounding(stream.between(marks["pause"] + 0.15, marks["to_start"])), "the second Space did not pause")

    from_start = [x for x in locate(stream.between(marks["to_start"], marks["stop2"]), index) if x is not None]
    check(from_start and from_start[0] < 100, "Ctrl+Z did not go to the start: %r" % from_start[:3])

    backward = [x for x in locate(stream.between(marks["to_end"], marks["stop3"]), index, backward=True)
                if x is not None]
    check(backward and backward[0] > len(samples) - 200 and backward == sorted(backward, reverse=True),
          "Ctrl+X did not play backward from the end: %r" % backward[:3])

    turned = stream.between(marks["reverse"], marks["stop4"])
    forward_part = [x for x in locate(turned, index) if x is not None]
    backward_part = [x for x in locate(turned, index, backward=True) if x is not None]
    check(len(forward_part) > 44100 and len(backward_part) > 4410, "Ctrl+R did not turn the deck (%d forward, %d "
          "backward frames)" % (len(forward_part), len(backward_part)))

    check(not sounding(stream.between(marks["unload"] + 0.15, marks["end"])), "Delete did not unload the deck")


def pitch_of(frames, rate=44100):
    return zero_crossing_rate(sounding(frames), rate)


@case
def hold_keys():
    if not os.path.exists(program_dll("vorn-soundtouch.dll")):
        raise SkipCase("vorn-soundtouch.dll is not built")
    p = Program("hold_keys", pitch=True)
    track = os.path.join(p.folder, "sine.wav")
    write_wav(track, 441.0, 8.0)
    window = start_main(p)
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    spans = []

    def hold(name, key, modifiers=(), during=None):
        t0 = now()
        for m in modifiers:
            key_down(window, m)
        key_down(window, key)
        time.sleep(0.7)
        if during:
            during()
        t1 = now()
        key_up(window, key)
        for m in modifiers:
            key_up(window, m)
        t2 = now()
        time.sleep(0.6)
        spans.append((name, t0, t1, t2, now()))

    hold("X", "x")
    hold("Shift+X", "x", ("shift",))
    hold("Z", "z")
    hold("X, F2 while held", "x", during=lambda: xdotool("key", "F2"))
    keys(window, "F1")
    hold("X, released with Ctrl down", "x", during=lambda: key_down(window, "ctrl"))
    key_up(window, "ctrl")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    stream = Stream(p)
    expected = {"X": 441 * 4.0, "Shift+X": 441 * 0.5, "Z": 441 * 4.0}
    for name, t0, t1, t2, t3 in spans:
        held = stream.between(t0 + 0.2, t1)
        check(len(sounding(held)) > 4410, "%s: the hold played nothing" % name)
        if name in expected:
            pitch = pitch_of(held)
            check(abs(pitch - expected[name]) < expected[name] * 0.06, "%s: pitch %.0f Hz, expected %.0f Hz" % (
                name, pitch, expected[name]))
        after = stream.between(t2 + 0.25, t3)
        check(not sounding(after), "%s: still playing %.2f s after the release" % (name, len(sounding(after)) / 44100))


@case
def hold_released_on_focus_loss():
    # The open-file dialog, opened while X is held, takes the activation from
    # the main window; the hold must end then, not at the key-up.
    p = Program("hold_released_on_focus_loss")
    track = os.path.join(p.folder, "sine.wav")
    write_wav(track, 441.0, 8.0)
    window = start_main(p)
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    t0 = now()
    key_down(window, "x")
    time.sleep(0.6)
    xdotool("key", "shift+F1")
    dialog = wait_window("Load track to deck 1")
    t1 = now()
    time.sleep(0.8)
    t2 = now()
    keys(dialog, "Escape")
    wait_no_window("Load track to deck 1")
    key_up(window, "x")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    stream = Stream(p)
    check(len(sounding(stream.between(t0 + 0.2, t1 - 0.3))) > 4410, "the hold played nothing")
    check(not sounding(stream.between(t1 + 0.25, t2)), "the hold went on after the window lost the activation")


@case
def repeat_keys():
    p = Program("repeat_keys")
    track = os.path.join(p.folder, "short.wav")
    write_noise_wav(track, 0.5)
    window = start_main(p)
    load_and_wait(p, window, "F5", "Load track to sampler 1", track)
    spans = {}
    for name, chord in (("forever", "ctrl+shift+r"), ("once", "shift+r"), ("twice more", "r")):
        t0 = now()
        # Each run starts from the beginning of the track.
        if name == "twice more":
            keys(window, "ctrl+z", "shift+r", "r", "r")
        else:
            keys(window, "ctrl+z", chord)
        keys(window, "space", delay_s=2.2)
        t1 = now()
        if name == "forever":
            keys(window, "space")  # stop it
        time.sleep(0.5)
        spans[name] = (t0, t1)
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)
    stream = Stream(p)
    lengths = {name: len(sounding(stream.between(t0, t1))) / 44100.0 for name, (t0, t1) in spans.items()}
    check(lengths["forever"] > 1.9, "repeat without end played %.2f s" % lengths["forever"])
    check(lengths["once"] < 0.6, "no repeat played %.2f s" % lengths["once"])
    # Each start plays the same length: two repeats sound three times as long.
    ratio = lengths["twice more"] / max(lengths["once"], 1e-3)
    check(2.6 < ratio < 3.4, "two repeats played %.2f s, no repeat %.2f s" % (lengths["twice more"], lengths["once"]))


def run_case(function, names):
    name = function.__name__
    if names and name not in names:
        return
    started = time.time()
    try:
        function()
        RESULTS.append((name, "ok", ""))
    except SkipCase as e:
        RESULTS.append((name, "skipped", str(e)))
    except CaseFailure as e:
        screenshot("failed_" + name)
        RESULTS.append((name, "FAILED", str(e)))
    except Exception:  # a fault of the driver itself fails the case as well
        RESULTS.append((name, "FAILED", traceback.format_exc()))
    print("%-28s %-8s %5.1f s %s" % (name, RESULTS[-1][1], time.time() - started, RESULTS[-1][2]), flush=True)
    # Nothing of a case may outlive it: a main window left would turn the
    # next start into a second start.
    while STARTED:
        STARTED.pop().kill()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--case", action="append", default=[])
    ARGS = parser.parse_args()
    ARGS.build = os.path.abspath(ARGS.build)
    ARGS.source = os.path.abspath(ARGS.source)
    # A failure's screenshot is only kept until the case runs again.
    shots = os.path.join(ARGS.build, "screenshots")
    if os.path.isdir(shots):
        for name in os.listdir(shots):
            case_name = name[len("failed_"):-len(".png")] if name.startswith("failed_") else None
            running = [f.__name__ for f in CASES if not ARGS.case or f.__name__ in ARGS.case]
            running += [f.__name__ for f in SEPARATE_CASES if f.__name__ in ARGS.case]
            if case_name in running:
                os.remove(os.path.join(shots, name))
    DISPLAY.start()
    try:
        for function in CASES + SEPARATE_CASES:
            if function in SEPARATE_CASES and function.__name__ not in ARGS.case:
                continue
            run_case(function, ARGS.case)
    finally:
        DISPLAY.stop()
    failed = [r for r in RESULTS if r[1] == "FAILED"]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
