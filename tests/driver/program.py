"""The program under test in program folders of its own: each case gets
build/tests/app_runs/<case> (the program file, an ext folder with the
plug-ins the case wants, mostly a "portable" user folder so cases share
nothing), runs the program there, and reads what it left: the log of the
test build (tests/app/program_under_test.cpp: boxes, shell calls, dialogs
and what the program did), the files, the exit code, the samples the
recording audio output wrote. Also the steps that cases share."""
import os
import shutil
import struct
import subprocess
import time

from driver import x11
from driver.failures import CaseFailure, SkipCase, check
from driver.x11 import keys, type_text, wait_no_window, wait_window, xdotool

BUILD = None  # the build folder and the checkout, set by the runner
SOURCE = None
STARTED = []  # programs of the running case, ended (by their process) after it
REPEATS = []  # keys the running case had to press again, with why
# What Wine prints when it could not start a program at all. Under load its
# loader now and then finds the shared user data's fixed address taken and
# exits with status 1 before the program ran a line.
WINE_START_FAILURES = ("failed to map the shared user data",)


def report_wine_restart(failure):
    REPEATS.append("the program was started again: Wine could not start it (%s)" % failure)


def recording_output_dll():
    for root, _dirs, files in os.walk(os.path.join(BUILD, "tests")):
        if "vorn-recording-audio.dll" in files:
            return os.path.join(root, "vorn-recording-audio.dll")
    return None


def program_dll(name):
    return os.path.join(BUILD, "program", "ext", name)


INPUT_PLUGINS = ["vorn-waveform.dll", "vorn-mp3.dll", "vorn-opus.dll", "vorn-vorbis.dll"]


class Program:
    """One program folder and the runs of the program in it."""

    def __init__(self, case, plugins=None, audio="recording", portable=True, real_exe=False, extra_dlls=None,
                 pitch=False):
        self.case = case
        self.folder = os.path.join(BUILD, "tests", "app_runs", case)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "ext"))
        exe = os.path.join(BUILD, "program", "vorn.exe") if real_exe else \
            os.path.join(BUILD, "tests", "app", "vorn_under_test.exe")
        shutil.copy(exe, os.path.join(self.folder, "vorn.exe"))
        for name in ("changelog.txt", "license.txt", "documentation.txt"):
            shutil.copy(os.path.join(BUILD, "program", name), self.folder)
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
        # What Wine itself said of the runs (its error messages only).
        self.wine_output = os.path.join(self.folder, "wine-output.txt")
        self.process = None
        self.env = None
        self.exe = None
        self.records_at_start = 0
        self.output_at_start = 0
        # Only the test build logs what it did.
        self.logs_events = not real_exe

    def windows_path(self, path):
        return "Z:" + path.replace("/", "\\")

    def start(self, env=None, exe=None):
        """Starts the program file of this folder, or exe: another spelling
        of its path (a Unix path or a Windows one)."""
        full = dict(os.environ)
        full.update({
            "DISPLAY": x11.display_name(),
            "VORN_TEST_LOG": self.windows_path(self.log),
            "VORN_RECORDER_SAMPLES": self.windows_path(self.samples),
            "VORN_RECORDER_LOG": self.windows_path(self.recorder_log),
        })
        # The prefix and the real HOME are fixed here: a case may change
        # HOME, from which tests/wine-run.sh would otherwise derive the
        # prefix, and with which scripts/wine-prefix.sh would make it.
        full["VORN_WINEPREFIX"] = wine_prefix()
        full.setdefault("VORN_REAL_HOME", os.environ["HOME"])
        full["WINEDEBUG"] = "-all,err+all"
        full.update(env or {})
        self.env = env
        self.exe = exe
        self.records_at_start = len(self.records())
        self.output_at_start = os.path.getsize(self.wine_output) if os.path.exists(self.wine_output) else 0
        with open(self.wine_output, "ab") as output:
            self.process = subprocess.Popen([os.path.join(SOURCE, "tests", "wine-run.sh"),
                                             exe or os.path.join(self.folder, "vorn.exe")], env=full,
                                            stdout=subprocess.DEVNULL, stderr=output)
        STARTED.append(self)
        return self.process

    def wait_exit(self, timeout_s=20.0):
        """The exit status of the run. A run that Wine could not start is
        made once more, and reported."""
        for attempt in (1, 2):
            try:
                rc = self.process.wait(timeout=timeout_s)
            except subprocess.TimeoutExpired:
                self.kill()
                raise CaseFailure("the program did not end within %.0f s" % timeout_s)
            failure = self.wine_start_failure() if attempt == 1 and rc != 0 else None
            if failure:
                report_wine_restart(failure)
                self.start(self.env, self.exe)
                continue
            return rc

    def wine_start_failure(self):
        """Wine's words when Wine itself could not start the last run (it
        ended, the program logged nothing, and Wine printed one of its start
        failures); else None."""
        if self.process is None or self.process.poll() is None or len(self.records()) > self.records_at_start:
            return None
        if not os.path.exists(self.wine_output):
            return None
        with open(self.wine_output, "rb") as f:
            f.seek(self.output_at_start)
            said = f.read().decode("utf-8", "replace")
        return next((text for text in WINE_START_FAILURES if text in said), None)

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
        """The text of the first box with caption."""
        return self.wait_event("box", caption, 0, timeout_s)

    def wait_event(self, kind, first, after=0, timeout_s=10.0):
        """Waits for a log line (kind, first) beyond the first `after` lines;
        returns its last field."""
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            for k, f, rest in self.records()[after:]:
                if k == kind and f == first:
                    return rest
            time.sleep(0.05)
        raise CaseFailure("no %s %r within %.0f s (log: %r)" % (kind, first, timeout_s, self.records()[after:][-8:]))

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

    def wait_output(self, seconds):
        """Waits until the recording audio output has taken `seconds` more of
        samples (played or silent): durations on the output's own clock,
        which a loaded machine slows down along with the program."""
        rate = 44100
        for event in self.recorder_events():
            if event[0] == "open" and len(event) >= 3 and event[1] != "failed":
                rate = int(event[1])
        frame_bytes = 8 * self.recorded_channels()

        def size():
            return os.path.getsize(self.samples) if os.path.exists(self.samples) else 0

        target = size() + int(seconds * rate) * frame_bytes
        deadline = time.time() + 10.0 + seconds * 10
        while size() < target:
            check(time.time() < deadline, "the audio output took no %.1f s of samples" % seconds)
            time.sleep(0.02)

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


# --- steps shared by cases -------------------------------------------------

MAIN_TITLE = "Vorn"
SLOT_OF_KEY = dict([("F%d" % (i + 1), "D%d" % (i + 1)) for i in range(4)] +
                   [("F%d" % (i + 5), "S%d" % (i + 1)) for i in range(8)])


class KeyLost(Exception):
    """A press that showed no effect in its time; the text says what was
    missed."""


def press_reported(window, chord, wait, attempts=3):
    """Presses chord and calls wait(), which returns what the press did or
    raises KeyLost; the one place a driver presses a key again. Every press
    again is kept in REPEATS with why: the case reports each, and fails when
    it needed more than one. The last loss fails the case."""
    for attempt in range(attempts):
        keys(window, chord, delay_s=0)
        try:
            return wait()
        except KeyLost as lost:
            if attempt == attempts - 1:
                raise CaseFailure("%s pressed %d times: %s" % (chord, attempts, lost))
            REPEATS.append("%s pressed again: %s" % (chord, lost))


def press_until(program, window, chord, kind, first, timeout_s=8.0, attempts=3):
    """Presses chord until the program logs the event (kind, first); returns
    its last field. With window None the chord goes where the focus is."""
    seen = [0]

    def wait():
        try:
            return program.wait_event(kind, first, seen[0], timeout_s)
        except CaseFailure as missed:
            seen[0] = len(program.records())
            raise KeyLost(str(missed))

    seen[0] = len(program.records())
    return press_reported(window, chord, wait, attempts)


NO_MAIN_WINDOW = "Vorn could not create its main window"


def wait_main_window(program, timeout_s=40.0):
    """The main window, or None once the program ended without one."""
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        windows = x11.find_windows(MAIN_TITLE)
        if windows:
            return windows[0]
        if program.process.poll() is not None:
            return None
        time.sleep(0.1)
    return None


def start_main(program, env=None):
    """Starts the program and waits until its main window is the foreground
    window, so that keys reach it. A start in which Wine gave the program no
    window (it says so in its box), or that Wine could not start at all, is
    made once more, and reported."""
    for attempt in (1, 2):
        program.start(env)
        window = wait_main_window(program)
        if window:
            break
        code = program.process.poll()
        boxes = [t for c, t in program.boxes() if c == "Vorn error" and t.startswith(NO_MAIN_WINDOW)]
        if attempt == 1 and code is not None and boxes:
            REPEATS.append("the program started again: %s" % boxes[-1])
            continue
        failure = program.wine_start_failure() if attempt == 1 and code is not None else None
        if failure:
            report_wine_restart(failure)
            continue
        # Say what became of the program: a start that ended at once (a
        # second start, a failed set-up) differs from one still starting.
        state = "still running" if code is None else "ended with exit status %d" % code
        shown = x11.xdotool("search", "--onlyvisible", "--name", ".")
        titles = [x11.xdotool("getwindowname", w) for w in shown.split()]
        said = []
        if os.path.exists(program.wine_output):
            with open(program.wine_output, encoding="utf-8", errors="replace") as f:
                said = f.read().splitlines()[-6:]
        raise CaseFailure("no window %r; the program %s; windows shown: %r; log: %r; Wine said: %r" %
                          (MAIN_TITLE, state, titles, program.records()[-8:], said))
    if program.logs_events:
        program.wait_event("active", MAIN_TITLE, 0, 30.0)
    else:
        # The real program logs nothing: the window exists before Wine has
        # finished activating it, and keys sent in that moment are lost.
        time.sleep(1.0)
    return window


def press_until_box(program, window, chord, caption):
    """Presses chord until the program shows a box with caption; returns the
    box's text."""
    return press_until(program, window, chord, "box", caption)


def load_track(program, window, slot_key, title, path):
    """Shift+F<n>, then the path typed into the open-file dialog and Enter."""
    if program.logs_events:
        press_until(program, window, "shift+" + slot_key, "active", title, timeout_s=10.0)
        dialog = wait_window(title)
    else:
        keys(window, "shift+" + slot_key)
        dialog = wait_window(title, timeout_s=20.0)
        time.sleep(0.5)  # the real program logs nothing: let the dialog take the focus
    type_text(dialog, program.windows_path(path))
    # Nothing reports the dialog's text field: the screenshot shows what was
    # typed once the dialog had a moment to draw it.
    time.sleep(0.3)
    x11.screenshot("open_file_dialog_typed")
    xdotool("key", "Return")
    wait_no_window(title)


def load_and_wait(program, window, slot_key, title, path):
    """Selects the slot, loads path into it and waits until the load is
    decoded and attached."""
    keys(window, slot_key)
    seen = len(program.records())
    load_track(program, window, slot_key, title, path)
    if program.logs_events:
        program.wait_event("attached", SLOT_OF_KEY[slot_key], seen, 30.0)
    else:
        time.sleep(1.2)  # the real program logs nothing: decode and attach


def play(program, window, slot, chord="space"):
    """Presses chord (Space by default) until the slot plays; returns when
    it was seen playing (sound.now() seconds)."""
    return float(press_until(program, window, chord, "playing", slot))


def stop(program, window, slot, chord="space"):
    """Presses chord (Space by default) until the slot stops; returns when
    it was seen stopped (sound.now() seconds)."""
    return float(press_until(program, window, chord, "stopped", slot))


def press_ctrl_q_until_exit(window, process, box_came=lambda: False, timeout_s=8.0):
    """Ctrl+Q, pressed again (and reported) while the process runs on and no
    box of the program's own has come up since; the exit status, or None
    when a box holds the program."""

    def wait():
        try:
            return process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            if box_came():
                return None
            raise KeyLost("the program did not end within %.0f s" % timeout_s)

    return press_reported(window, "ctrl+q", wait)


def exit_program(program, window, expect_box=False):
    boxes_before = len(program.boxes())
    rc = press_ctrl_q_until_exit(window, program.process, lambda: len(program.boxes()) != boxes_before)
    if rc is None:
        rc = program.wait_exit()
    boxes = [c for c, _t in program.boxes()]
    check(("Exit confirmation" in boxes) == expect_box, "exit confirmation shown: %r" % boxes)
    return rc


def check_cache_emptied(program):
    cache = program.user_file("cache")
    left = [os.path.join(r, f) for r, _d, files in os.walk(cache) for f in files]
    check(not left, "the cache folder still holds %r" % left)

