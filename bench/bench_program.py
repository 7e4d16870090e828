#!/usr/bin/env python3
"""The program as a whole, under Wine and Xvfb, run by hand:

  start-up   process start to the main window shown (plug-ins loaded), and
             Exit (Ctrl+Q) to process end: the median of 10 runs each
  key        Space's key event to the first sample of the track in the
             recording output's stream, against the output's period
  cpu        the whole process's CPU share over 30 s with 4 decks and 8
             samplers playing through vorn-audio.dll (WASAPI shared), with
             and without the pitch shifter on the decks

Usage: VORN_WINEPREFIX=... python3 bench/bench_program.py --build build [start-up|key|cpu ...]
It reuses the test driver's program folders, keys and stream reading.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
import program_driver as d  # noqa: E402


def bench_startup(runs=10):
    starts, exits = [], []
    p = d.Program("bench_startup")
    for _ in range(runs):
        t0 = time.monotonic()
        p.start()
        window = d.wait_window(d.MAIN_TITLE)
        starts.append(time.monotonic() - t0)
        time.sleep(0.5)
        d.xdotool("windowfocus", window)
        t1 = time.monotonic()
        d.xdotool("key", "ctrl+q")
        p.wait_exit()
        exits.append(time.monotonic() - t1)
        p.kill()
    print("start-up: median %.0f ms (min %.0f, max %.0f) over %d runs" % (
        statistics.median(starts) * 1000, min(starts) * 1000, max(starts) * 1000, runs))
    print("exit:     median %.0f ms (min %.0f, max %.0f) over %d runs" % (
        statistics.median(exits) * 1000, min(exits) * 1000, max(exits) * 1000, runs))


def bench_key_to_sound(runs=10):
    p = d.Program("bench_key")
    track = os.path.join(p.folder, "tone.wav")
    d.write_wav(track, 441.0, 30.0)
    window = d.start_main(p)
    d.load_and_wait(p, window, "F1", "Load track to deck 1", track)
    presses = []
    for _ in range(runs):
        d.xdotool("windowfocus", window)
        t0 = d.now()
        d.xdotool("key", "space")
        presses.append(t0)
        time.sleep(0.4)
        d.xdotool("key", "space")
        time.sleep(0.4)
    d.exit_program(p, window, expect_box=False)
    stream = d.Stream(p)
    period = stream.callbacks[1][2] - stream.callbacks[0][2] if len(stream.callbacks) > 1 else 0.0
    frames = stream.callbacks[0][1] if stream.callbacks else 0
    latencies = []
    for t0 in presses:
        for start, count, seconds in stream.callbacks:
            if seconds >= t0 and d.sounding(stream.frames[start:start + count]):
                latencies.append(seconds - t0)
                break
    print("recording output: %d frames per callback, period %.1f ms" % (frames, period * 1000))
    if latencies:
        print("key to sound: median %.1f ms (min %.1f, max %.1f) over %d presses; the first callback that "
              "holds the track's samples, from the key event" % (
                  statistics.median(latencies) * 1000, min(latencies) * 1000, max(latencies) * 1000, len(latencies)))


def process_cpu_seconds(program):
    total = 0.0
    for pid in program.pids():
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            continue
    return total


def bench_cpu(seconds=30.0):
    for pitch in (False, True):
        p = d.Program("bench_cpu_%s" % ("pitch" if pitch else "plain"), audio=["vorn-audio.dll"], pitch=pitch)
        with open(p.user_file("preferences.txt"), "w") as f:
            f.write('{ "audio_system": 2, "audio_device_output_channels": 8 }')
        with open(os.path.join(p.folder, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type file slave.pcm "null" file "/dev/null" format "raw" }\n')
        track = os.path.join(p.folder, "tone.wav")
        d.write_wav(track, 441.0, 60.0)
        window = d.start_main(p, {"HOME": p.folder})
        slots = [("F%d" % (i + 1), "Load track to deck %d" % (i + 1)) for i in range(4)]
        slots += [("F%d" % (i + 5), "Load track to sampler %d" % (i + 1)) for i in range(8)]
        for key, title in slots:
            d.load_track(p, window, key, title, track)
        time.sleep(3.0)
        for key, _title in slots:
            d.keys(window, key, "space", delay_s=0.05)
        c0, t0 = process_cpu_seconds(p), time.monotonic()
        time.sleep(seconds)
        c1, t1 = process_cpu_seconds(p), time.monotonic()
        for key, _title in slots:
            d.keys(window, key, "space", delay_s=0.05)
        d.keys(window, "ctrl+q")
        p.wait_exit()
        print("cpu, 4 decks and 8 samplers, WASAPI shared, %s: %.1f %% of one core over %.0f s" % (
            "pitch shifter on every slot" if pitch else "no pitch shifter", (c1 - c0) / (t1 - t0) * 100, t1 - t0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("which", nargs="*", default=["start-up", "key", "cpu"])
    args = parser.parse_args()
    d.ARGS = argparse.Namespace(build=os.path.abspath(args.build),
                                source=os.path.abspath(os.path.join(os.path.dirname(__file__), "..")), case=[])
    d.DISPLAY.start()
    try:
        if "start-up" in args.which:
            bench_startup()
        if "key" in args.which:
            bench_key_to_sound()
        if "cpu" in args.which:
            bench_cpu()
    finally:
        for program in d.STARTED:
            program.kill()
        d.DISPLAY.stop()


if __name__ == "__main__":
    main()
