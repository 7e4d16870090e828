#!/usr/bin/env python3
"""Benchmarks of the real program (vorn.exe with its plug-ins) under Wine and
Xvfb, driven as the window tests drive it (the package tests/driver):

  startup     process start to the main window shown (plug-ins load before
              the window is made), and Ctrl+Q's key event to the process end,
              split at the moment the window leaves the screen (without a
              window manager Wine waits up to 2 s for the hidden window's
              withdrawn state); medians of 10 runs after one unmeasured
              start, with a fresh user folder per run, with one user
              folder kept across runs, and with a fresh one whose cache
              folder holds what many killed loads left (2,048 files without
              their record, 512 records without their file).
  latency     Space's key event (sent through XTest, timed as it is flushed
              to the X server) to the recording output's callback that
              renders the track's first sample, at two output periods.
  cpu         the whole process's CPU share over 30 s with 4 decks and 8
              samplers playing through vorn-audio.dll in WASAPI shared mode,
              without and with vorn-soundtouch.dll in ext.
  load        Enter in the open-file dialog to the loaded track attached to
              its slot, for each format at two device rates.

Prints figures only; asserts nothing about time. Run through
bench/bench_program.sh, which gives it ALSA's file device and a wineserver.

Usage: bench_program.py --build BUILD --source SOURCE [--only NAME ...]
"""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time

from driver import program, sound, x11
from driver.failures import CaseFailure, SkipCase

MAIN_TITLE = program.MAIN_TITLE


class XClient:
    """A direct X connection: finds a mapped top-level window by its name
    within a millisecond or two, and sends keys through XTest with the time
    they left for the server (xdotool costs a process start per call)."""

    class WindowAttributes(ctypes.Structure):
        # Only map_state is read; the rest of XWindowAttributes is room.
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window gone between the tree query and its attributes raises an
        # X error, which must not end the benchmark.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError("cannot open X display %s" % name)
        self.root = self.x.XDefaultRootWindow(self.display)

    def viewable_named(self, title):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return False
        found = False
        attributes = self.WindowAttributes()
        for i in range(count.value):
            name = ctypes.c_char_p()
            if not self.x.XFetchName(self.display, children[i], ctypes.byref(name)):
                continue
            same = name.value == title.encode()
            self.x.XFree(name)
            if same and self.x.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes)) and \
                    attributes.map_state == 2:  # IsViewable
                found = True
                break
        if children:
            self.x.XFree(children)
        return found

    def wait_viewable(self, title, timeout_s=40.0):
        """The monotonic time at which a viewable window of that name was
        first seen (polled every millisecond)."""
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            if self.viewable_named(title):
                return sound.now()
            time.sleep(0.001)
        raise CaseFailure("no window %r within %.0f s" % (title, timeout_s))

    def keycode(self, keysym_name):
        return self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(keysym_name.encode()))

    def key(self, keysym_name, down):
        """Sends one key event; returns the time it was flushed to the server."""
        self.xtst.XTestFakeKeyEvent(self.display, self.keycode(keysym_name), 1 if down else 0, 0)
        self.x.XFlush(self.display)
        return sound.now()

    def chord(self, modifier, keysym_name):
        """Modifier down, key down and up, modifier up; returns the time of
        the key's down event."""
        self.key(modifier, True)
        time.sleep(0.02)
        t = self.key(keysym_name, True)
        time.sleep(0.02)
        self.key(keysym_name, False)
        self.key(modifier, False)
        return t


X = None


def focus(window):
    x11.xdotool("windowactivate", window)
    x11.xdotool("windowfocus", window)
    time.sleep(0.2)


def ms(seconds):
    return seconds * 1000.0


def summary(values):
    values = sorted(values)
    return "median %7.1f ms  min %7.1f  max %7.1f  (n=%d)" % (ms(statistics.median(values)), ms(values[0]),
                                                              ms(values[-1]), len(values))


def process_cpu_seconds(pid):
    """User plus system time of one process (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """{thread id: (name, cpu seconds)} of a process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        if tid == str(pid):
            name = "main thread (user interface)"
        fields = text.rsplit(")", 1)[1].split()
        out[tid] = (name, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
    return out


def memory_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wineserver_pid():
    prefix = program.wine_prefix()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"wineserver" not in f.read():
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=%s" % prefix).encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        return int(pid)
    return None


# --- start-up and exit -----------------------------------------------------

def one_start(program, runs):
    t0 = sound.now()
    program.start()
    shown = X.wait_viewable(MAIN_TITLE)
    window = x11.wait_window(MAIN_TITLE)
    # Let the audio output, the library and the first timer ticks settle.
    time.sleep(1.0)
    focus(window)
    t1 = X.chord("Control_L", "q")
    hidden = None
    deadline = time.time() + 30.0
    while program.process.poll() is None and time.time() < deadline:
        if hidden is None and not X.viewable_named(MAIN_TITLE):
            hidden = sound.now()
        time.sleep(0.001)
    rc = program.wait_exit(timeout_s=1.0)
    t2 = sound.now()
    hidden = hidden if hidden is not None else t2
    boxes = program.boxes()
    runs.append((shown - t0, t2 - t1, hidden - t1, t2 - hidden))
    return rc, boxes


def leave_killed_loads(prog):
    """What many killed loads leave in the cache folder: 2,048 cache files
    without their completion record and 512 records without their file, over
    256 sub-folders."""
    cache = prog.user_file("cache")
    for folder in range(256):
        sub = os.path.join(cache, "%02x" % folder)
        os.makedirs(sub, exist_ok=True)
        for n in range(8):
            with open(os.path.join(sub, "%037x%d" % (folder, n)), "wb") as f:
                f.write(b"\0" * 4096)
        for n in range(2):
            with open(os.path.join(sub, "%036x%d-1.done" % (folder, n)), "wb") as f:
                f.write(b"\0" * 45)


def bench_startup():
    print("== start-up and exit (real vorn.exe, vorn-audio.dll WaveOut into ALSA's file device, portable user "
          "folder)", flush=True)
    # Wine's desktop process comes up with the first window of the display.
    one_start(program.Program("bench_startup", real_exe=True, audio=["vorn-audio.dll"]), [])
    for label, fresh, leftovers in (("fresh user folder per run", True, False),
                                    ("one user folder kept across runs", False, False),
                                    ("fresh user folder holding the leftovers of killed loads", True, True)):
        runs = []
        prog = None
        left = []
        for i in range(11 if not fresh else 10):
            if fresh or prog is None:
                prog = program.Program("bench_startup", real_exe=True, audio=["vorn-audio.dll"])
                if leftovers:
                    leave_killed_loads(prog)
            rc, boxes = one_start(prog, runs)
            if leftovers:
                left.append(sum(len(files) for _r, _d, files in os.walk(prog.user_file("cache"))))
            if rc != 0 or boxes:
                print("  run %d: exit code %d, boxes %r" % (i, rc, boxes))
        if not fresh:
            runs = runs[1:]  # the first run made the folder
        print("  %s:" % label)
        print("    start to main window shown   %s" % summary([r[0] for r in runs]))
        print("    Ctrl+Q to process end        %s" % summary([r[1] for r in runs]))
        print("      of which to window hidden  %s" % summary([r[2] for r in runs]))
        print("      window hidden to end       %s" % summary([r[3] for r in runs]), flush=True)
        if leftovers:
            print("    leftover files after each run %r" % left, flush=True)


# --- key to sound ----------------------------------------------------------

def bench_latency():
    print("== Space key event to the track's first sample (real vorn.exe, recording output)", flush=True)
    rate = 44100  # the default device rate the recorder takes outside WASAPI shared mode
    for period in (441, 2048):
        prog = program.Program("bench_latency", real_exe=True)
        track = os.path.join(prog.folder, "noise.wav")
        samples = sound.write_noise_wav(track, 3.0)
        index = sound.frame_index(samples[:4000])
        window = program.start_main(prog, {"VORN_RECORDER_PERIOD": str(period)})
        program.load_and_wait(prog, window, "F1", "Load track to deck 1", track)
        keys_down = []
        for _ in range(20):
            x11.keys(window, "ctrl+z", delay_s=0.25)
            keys_down.append(X.key("space", True))
            X.key("space", False)
            time.sleep(0.35)
            x11.keys(window, "space", delay_s=0.25)
        program.exit_program(prog, window)
        stream = sound.Stream(prog)
        to_callback, to_sample, positions, late = [], [], [], 0
        # How many callbacks began after the key before the one that sounded:
        # 0 when the key made the very next callback.
        callbacks_missed = {}
        for t_key in keys_down:
            found = None
            after_key = 0
            for start, count, seconds in stream.callbacks:
                if seconds < t_key - 0.5:
                    continue
                first = sound.first_sound(stream.frames[start:start + count])
                if first is not None:
                    found = (start + first, seconds, first)
                    break
                if seconds >= t_key:
                    after_key += 1
            if found is None:
                late += 1
                continue
            frame, seconds, offset = found
            if seconds < t_key:
                late += 1  # sound before the key: the previous trial's tail
                continue
            to_callback.append(seconds - t_key)
            to_sample.append(seconds + offset / float(rate) - t_key)
            callbacks_missed[after_key] = callbacks_missed.get(after_key, 0) + 1
            position = sound.locate(stream.frames[frame:frame + 3], index)
            positions.append(position[0] if position and position[0] is not None else -1)
        opened = [e for e in prog.recorder_events() if e[0] == "open"]
        gaps = [b[2] - a[2] for a, b in zip(stream.callbacks, stream.callbacks[1:])]
        print("  recorder %s: buffer = period = %d frames = %.1f ms; measured callback spacing median %.2f ms" % (
            " ".join(opened[0][1:]) if opened else "?", period, 1000.0 * period / rate,
            ms(statistics.median(gaps)) if gaps else 0.0))
        print("    key to the callback rendering it  %s" % summary(to_callback))
        print("    key to the sample's place in it   %s" % summary(to_sample))
        print("    sounded in the first callback after the key: %d, in the second: %d, later: %d" % (
            callbacks_missed.get(0, 0), callbacks_missed.get(1, 0),
            sum(n for k, n in callbacks_missed.items() if k > 1)))
        print("    track frame of the first sample heard (-1: not the track's opening): %s; trials without a clean "
              "start: %d" % (sorted(positions), late), flush=True)


# --- CPU while playing -----------------------------------------------------

SLOTS = [("F%d" % (i + 1), "Load track to deck %d" % (i + 1)) for i in range(4)] + \
        [("F%d" % (i + 5), "Load track to sampler %d" % (i + 1)) for i in range(8)]


def make_tracks(folder):
    """Twelve 80 s tracks, 44.1 kHz stereo 16-bit: pink noise under a tone.
    ALSA's file device takes the audio faster than real time (about 1.5
    times), so they must outlast 30 s of measurement by a wide margin."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(12):
        path = os.path.join(folder, "track80s-%02d.wav" % (i + 1))
        if not os.path.exists(path):
            subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "80",
                            "pinknoise", "synth", "80", "sine", str(220 + 40 * i), "vol", "0.3"], check=True)
        paths.append(path)
    return paths


def cpu_window(pid, seconds):
    server = wineserver_pid()
    alsa = os.environ.get("VORN_TEST_ALSA_FILE", "")
    size0 = os.path.getsize(alsa) if alsa and os.path.exists(alsa) else 0
    threads0 = thread_cpu(pid)
    c0, s0, w0 = process_cpu_seconds(pid), process_cpu_seconds(server) if server else 0.0, sound.now()
    rss0 = memory_kb(pid, "VmRSS")
    time.sleep(seconds)
    c1, s1, w1 = process_cpu_seconds(pid), process_cpu_seconds(server) if server else 0.0, sound.now()
    rss1 = memory_kb(pid, "VmRSS")
    size1 = os.path.getsize(alsa) if alsa and os.path.exists(alsa) else 0
    threads1 = thread_cpu(pid)
    wall = w1 - w0
    busiest = sorted(((threads1[t][1] - threads0.get(t, ("", 0.0))[1], threads1[t][0]) for t in threads1),
                     reverse=True)[:4]
    # WASAPI shared: 48000 Hz, 2 channels, 32-bit float reach the file device.
    played_s = (size1 - size0) / (48000.0 * 2 * 4)
    return {"process": 100.0 * (c1 - c0) / wall, "server": 100.0 * (s1 - s0) / wall, "wall": wall,
            "played": played_s, "rss": (rss0, rss1),
            "threads": ", ".join("%s %.1f%%" % (name, 100.0 * cpu / wall) for cpu, name in busiest)}


def print_cpu(label, figures):
    pace = figures["played"] / figures["wall"]
    print("    %-34s process %5.1f%% of one core, wineserver %4.1f%%, over %.0f s; %.1f s of audio reached the "
          "device (%.2f x real time; process per real-time second of audio %.1f%%); RSS %d -> %d KB" % (
              label, figures["process"], figures["server"], figures["wall"], figures["played"], pace,
              figures["process"] / pace if pace > 0 else 0.0, figures["rss"][0], figures["rss"][1]))
    print("      busiest threads: %s" % figures["threads"], flush=True)


def load_slot(program, window, key, title, track):
    """Selects the slot and loads track through the open-file dialog as
    program.load_track does, pressing Shift+F<n> again when no dialog came
    within 5 s; returns the number of presses that opened nothing."""
    lost = 0
    x11.keys(window, key)
    for _ in range(3):
        # Shift held around the key as a hand holds it: the program reads the
        # modifiers when it examines the key message, and xdotool's chord
        # lets go of Shift within microseconds.
        x11.key_down(window, "shift")
        time.sleep(0.05)
        x11.xdotool("key", key)
        time.sleep(0.1)
        x11.key_up(window, "shift")
        try:
            dialog = x11.wait_window(title, timeout_s=5.0)
            break
        except CaseFailure:
            lost += 1
    else:
        raise CaseFailure("no window %r after three presses of Shift+%s" % (title, key))
    time.sleep(0.5)
    x11.type_text(dialog, program.windows_path(track))
    time.sleep(0.5)
    x11.xdotool("key", "Return")
    x11.wait_no_window(title)
    return lost


def bench_cpu():
    print("== CPU while playing: 4 decks and 8 samplers through vorn-audio.dll, WASAPI shared (preference 8 "
          "channels; the device's mix format decides)", flush=True)
    tracks = make_tracks(os.path.join(program.BUILD, "bench", "program-tracks"))
    for label, pitch in (("without vorn-soundtouch.dll", False), ("with vorn-soundtouch.dll", True)):
        prog = program.Program("bench_cpu", real_exe=True, audio=["vorn-audio.dll"], pitch=pitch)
        with open(prog.user_file("preferences.txt"), "w") as f:
            f.write('{ "audio_system": 2, "audio_device_output_channels": 8, "audio_device_samplerate": 48000 }\n')
        window = program.start_main(prog)
        pid = prog.process.pid
        retries = 0
        for (key, title), track in zip(SLOTS, tracks):
            retries += load_slot(prog, window, key, title, track)
            time.sleep(1.0)
        time.sleep(4.0)  # the last loads finish
        print("  %s%s" % (label, "" if not retries else " (Shift+F<n> opened no dialog %d times)" % retries))
        print_cpu("12 loaded, none playing (10 s)", cpu_window(pid, 10.0))
        for key, _title in SLOTS:
            x11.keys(window, key, "space", delay_s=0.1)
        time.sleep(1.0)
        print_cpu("12 playing (30 s)", cpu_window(pid, 30.0))
        x11.screenshot("bench_cpu_%s" % ("soundtouch" if pitch else "plain"))
        # Exit while playing: the real box asks, Enter answers its default Yes.
        x11.keys(window, "ctrl+q")
        try:
            x11.keys(x11.wait_window("Exit confirmation", timeout_s=3.0), "Return")
        except CaseFailure:
            print("    no exit confirmation: nothing was playing at the end")
        rc = prog.wait_exit()
        if rc != 0:
            print("    exit code %d" % rc)


# --- Enter to a playable slot ----------------------------------------------

def bench_load():
    """Enter in the open-file dialog to the slot holding the decoded track,
    as the test build logs the attach, for bench/bench_load.sh's 10-minute
    tracks; a fresh user folder (and so an empty cache) per load."""
    folder = os.path.join(program.BUILD, "bench", "load-files")
    names = ["track.wav", "track.mp3", "track.ogg", "track.opus"]
    if not all(os.path.exists(os.path.join(folder, n)) for n in names):
        raise SkipCase("no 10-minute tracks in %s: bench/bench_load.sh makes them" % folder)
    print("== Load: Enter in the open-file dialog to the track attached to deck 1 (10-minute 44.1 kHz stereo "
          "tracks; test build; best of 2, each from an empty cache). Without a window manager, Wine holds the "
          "closing dialog up to 2 s for its withdrawn state: the second figure starts when the dialog returned.",
          flush=True)
    for name in names:
        for rate in (48000, 44100):
            best = None
            for _ in range(2):
                p = program.Program("bench_load")
                with open(p.user_file("preferences.txt"), "w") as f:
                    f.write('{ "audio_device_samplerate": %d }\n' % rate)
                window = program.start_main(p)
                title = "Load track to deck 1"
                program.press_until(p, window, "shift+F1", "active", title, timeout_s=10.0)
                dialog = x11.wait_window(title)
                x11.type_text(dialog, p.windows_path(os.path.join(folder, name)))
                time.sleep(0.3)  # the dialog's field draws what was typed
                seen = len(p.records())
                entered = time.time()
                x11.xdotool("key", "Return")
                p.wait_event("dialog", title, seen, 60.0)
                returned = time.time()
                p.wait_event("attached", "D1", seen, 60.0)
                attached = time.time()
                if best is None or attached - entered < best[0]:
                    best = (attached - entered, attached - returned)
                program.exit_program(p, window)
            print("  %-10s %6d Hz  Enter to attached %5.2f s; dialog returned to attached %5.2f s" % (
                name, rate, best[0], best[1]), flush=True)


BENCHES = [("startup", bench_startup), ("latency", bench_latency), ("cpu", bench_cpu), ("load", bench_load)]


def main():
    global X
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--only", action="append", default=[])
    args = parser.parse_args()
    program.BUILD = os.path.abspath(args.build)
    program.SOURCE = os.path.abspath(args.source)
    x11.SCREENSHOTS = os.path.join(program.BUILD, "screenshots")
    try:
        X = XClient(x11.display_name())
        for name, function in BENCHES:
            if args.only and name not in args.only:
                continue
            try:
                function()
            except (CaseFailure, SkipCase) as e:
                shot = x11.screenshot("bench_failed_" + name)
                print("  %s stopped: %s (screen: %s)" % (name, e, shot), flush=True)
            while program.STARTED:
                program.STARTED.pop().kill()
    finally:
        while program.STARTED:
            program.STARTED.pop().kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
