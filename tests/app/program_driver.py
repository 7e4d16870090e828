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
        for n in range(200, 300):
            if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
                self.number = n
                break
        check(self.number is not None, "no free X display")
        self.server = subprocess.Popen(
            ["Xvfb", ":%d" % self.number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists("/tmp/.X11-unix/X%d" % self.number):
                break
            time.sleep(0.1)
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
                    ("WINEPREFIX=%s" % os.environ.get("WINEPREFIX", "")).encode() in env:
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
        xdotool("key", "--clearmodifiers", name)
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

    def __init__(self, case, plugins=None, audio="recording", portable=True, real_exe=False, extra_dlls=None):
        self.case = case
        self.folder = os.path.join(ARGS.build, "tests", "app_runs", case)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "ext"))
        exe = os.path.join(ARGS.build, "program", "vorn.exe") if real_exe else \
            os.path.join(ARGS.build, "tests", "app", "vorn_under_test.exe")
        shutil.copy(exe, os.path.join(self.folder, "vorn.exe"))
        for name in ("changelog.txt", "license.txt", "documentation.txt"):
            shutil.copy(os.path.join(ARGS.build, "program", name), self.folder)
        for name in (INPUT_PLUGINS if plugins is None else plugins):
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
            self.process.kill()
            raise CaseFailure("the program did not end within %.0f s" % timeout_s)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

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
    return wait_window(MAIN_TITLE)


def load_track(program, window, slot_key, title, path):
    """Shift+F<n>, then the path typed into the open-file dialog and Enter."""
    keys(window, "shift+" + slot_key)
    dialog = wait_window(title)
    time.sleep(0.5)
    type_text(dialog, program.windows_path(path))
    time.sleep(1.5)
    screenshot("open_file_dialog_typed")
    xdotool("key", "Return")
    wait_no_window(title)


def exit_program(program, window, expect_box=False):
    keys(window, "ctrl+q")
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
    check(pixel(shot, 600, 600) == (0x20, 0x20, 0x20), "waveform colour %r" % (pixel(shot, 600, 600),))
    check(region_has_colour(shot, 52, 75, 300, 40, (0x80, 0x80, 0xFF)), "no D1 label in the deck row")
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
    check(text.startswith("Parse error before: }\n"), "box text %r" % text)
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
    keys(window, "ctrl+q")
    text = p.wait_box("Exit confirmation")
    check(text == "Vorn is active. Do you want to exit now?", "box text %r" % text)
    time.sleep(0.3)
    check(find_windows(MAIN_TITLE), "No closed the program")
    # Loading to the playing deck asks first; Yes then Cancel leaves it playing.
    keys(window, "shift+F1")
    text = p.wait_box("Load confirmation")
    check(text == "D1 is active. Do you want to continue?", "box text %r" % text)
    dialog = wait_window("Load track to deck 1")
    keys(dialog, "Escape")
    wait_no_window("Load track to deck 1")
    keys(window, "ctrl+q")
    rc = p.wait_exit()
    check(rc == 0, "exit code %d" % rc)
    check([c for c, _t in p.boxes()].count("Exit confirmation") == 2, "boxes %r" % p.boxes())
    check(not any(e[0] == "fault" for e in p.recorder_events()), "the output was called after destroy")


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
    DISPLAY.start()
    try:
        for function in CASES:
            run_case(function, ARGS.case)
    finally:
        DISPLAY.stop()
    failed = [r for r in RESULTS if r[1] == "FAILED"]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
