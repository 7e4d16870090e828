#!/usr/bin/env python3
"""The program driven under Wine and Xvfb as a person would, one case at a
time (CTest runs each as an entry of its own): real windows, real key events,
screenshots kept under the build folder. Each case gets a program folder of
its own and checks what the program left there: the boxes, shell calls and
events the test build logs (tests/app/program_under_test.cpp), the files,
the exit code, the samples the recording audio output wrote, the screen.

Usage: program_driver.py --build BUILD --source SOURCE [--case NAME ...]
       program_driver.py --list
(with tests/ on PYTHONPATH, for the driver package)
"""
import os
import shutil
import struct
import subprocess
import sys
import time

from driver import cases, program, x11
from driver.failures import SkipCase, check
from driver.program import (MAIN_TITLE, Program, check_cache_emptied, exit_program, load_and_wait, load_track, play,
                            press_ctrl_q_until_exit, press_until, press_until_box, program_dll, start_main, stop)
from driver.sound import (Stream, first_sound, frame_index, locate, now, sounding, write_noise_wav, write_wav,
                          zero_crossing_rate)
from driver.x11 import (find_windows, key_down, key_up, keys, pixel, region_has_colour, screenshot, wait_no_window,
                        wait_window, window_geometry, xdotool)

CASES = []


def case(function):
    CASES.append(function)
    return function


@case
def startup_portable():
    p = Program("startup_portable")
    window = start_main(p)
    time.sleep(0.5)  # nothing logs the first paint, which the screenshot checks
    with open(os.path.join(program.SOURCE, "resources", "preferences-default.txt"), "rb") as f:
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
def second_start_while_a_box_is_up():
    # The first instance shows its preference box before any main window
    # exists. A start in its folder then is no second instance: it ends at
    # once, writes nothing and cleans nothing; once the main window is there,
    # a start brings it to the front and ends.
    p = Program("second_start_box")
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write('{ "shift": 2,, }')
    release = os.path.join(p.folder, "release-box")
    env = {"VORN_TEST_BOX_RELEASE": p.windows_path(release)}
    first = p.start(env)
    p.wait_box("Vorn: preferences parse error found", 40.0)
    default_file = p.user_file("preferences-default.txt")
    written = os.stat(default_file).st_mtime_ns
    # A cache file on its way, as the first instance's loads leave one.
    unfinished = p.user_file(os.path.join("cache", "ab", "c" * 38))
    os.makedirs(os.path.dirname(unfinished))
    with open(unfinished, "wb") as f:
        f.write(b"\0" * 4096)
    p.start(env)
    rc = p.wait_exit(40.0)
    check(rc == 0, "second start exit code %d" % rc)
    check(len(p.boxes()) == 1, "the second start showed a box: %r" % p.boxes())
    check(os.stat(default_file).st_mtime_ns == written, "the second start rewrote preferences-default.txt")
    check(os.path.exists(unfinished), "the second start cleaned the first one's cache")
    check(first.poll() is None, "the first instance ended")
    check(not find_windows(MAIN_TITLE), "a main window while the box is up")

    open(release, "w").close()
    p.process = first
    window = program.wait_main_window(p)
    check(window is not None, "no main window after the box")
    p.wait_event("active", MAIN_TITLE, 0, 30.0)
    p.start(env)
    rc = p.wait_exit(40.0)
    check(rc == 0, "third start exit code %d" % rc)
    check(len(find_windows(MAIN_TITLE)) == 1, "more than one main window")
    p.process = first
    exit_program(p, window)


def completion_record(byte_count):
    """A completion record as a finished load writes it: tag, version, format,
    rate, channels, the cache file's size, the source's size and write time."""
    return struct.pack("<4sBidiqqQ", b"VCDN", 2, 0, 44100.0, 2, byte_count, 1234, 5678)


@case
def second_start_through_a_folder_link():
    # A start through a link to the program folder names its portable user
    # folder another way; it is no second instance either: while the first
    # one shows its preference box it ends at once and writes nothing. (A
    # drive letter mapped above the folder is no other spelling here: Wine
    # then names the program by that drive whichever way it was started.)
    p = Program("second_start_link")
    with open(p.user_file("preferences.txt"), "w") as f:
        f.write('{ "shift": 2,, }')
    link = p.folder + "-link"
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(p.folder, link)
    release = os.path.join(p.folder, "release-box")
    env = {"VORN_TEST_BOX_RELEASE": p.windows_path(release)}
    first = p.start(env)
    try:
        text = p.wait_box("Vorn: preferences parse error found", 40.0)
        check(p.windows_path(p.user) in text, "the first start's user folder: %r" % text)
        default_file = p.user_file("preferences-default.txt")
        written = os.stat(default_file).st_mtime_ns
        p.start(env, exe=os.path.join(link, "vorn.exe"))
        rc = p.wait_exit(40.0)
        check(rc == 0, "start through the link: exit code %d" % rc)
        check(len(p.boxes()) == 1, "the start through the link showed a box: %r" % p.boxes())
        check(os.stat(default_file).st_mtime_ns == written, "the start through the link rewrote preferences-default.txt")
        check(first.poll() is None, "the first instance ended")
    finally:
        os.remove(link)
    open(release, "w").close()
    p.process = first
    window = program.wait_main_window(p)
    check(window is not None, "no main window after the box")
    p.wait_event("active", MAIN_TITLE, 0, 30.0)
    exit_program(p, window)


@case
def incomplete_cache_cleaned_at_start():
    # A load cut short in an earlier run left a cache file without its
    # completion record, or with one that does not say it is complete; a run
    # that loads nothing removes them once its window is up and keeps a
    # complete file (with its record) for reuse.
    p = Program("incomplete_cache_cleaned_at_start")
    cache = p.user_file("cache")
    names = {
        "incomplete": os.path.join("12", "a" * 38),
        "complete": os.path.join("34", "b" * 38),
        "record": os.path.join("34", "b" * 38 + ".done"),
        "incomplete variant": os.path.join("34", "b" * 38 + "-2"),
        "orphan record": os.path.join("56", "c" * 38 + "-1.done"),
        "file of an empty record": os.path.join("78", "d" * 38),
        "empty record": os.path.join("78", "d" * 38 + ".done"),
    }
    contents = {"record": completion_record(1000), "empty record": b""}
    for key, name in names.items():
        os.makedirs(os.path.join(cache, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(cache, name), "wb") as f:
            f.write(contents.get(key, b"\1" * 1000))
    window = start_main(p)
    p.wait_event("cleaned", "", 0, 30.0)
    left = sorted(os.path.relpath(os.path.join(r, f), cache) for r, _d, files in os.walk(cache) for f in files)
    check(left == sorted([names["complete"], names["record"]]), "the cache holds %r" % left)
    for folder in ("12", "78"):
        check(not os.path.exists(os.path.join(cache, folder)), "an emptied sub-folder stays")
    rc = exit_program(p, window)
    check(rc == 0, "exit code %d" % rc)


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
    check(text.startswith("Parse error before: line 1, column 21: ,}\n"), "box text %r" % text)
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
def main_window_not_created():
    # Without a main window there is nothing to wait for: the user is told.
    p = Program("main_window_not_created")
    p.start({"VORN_TEST_NO_MAIN_WINDOW": "1"})
    rc = p.wait_exit()
    check(rc == 1, "exit code %d" % rc)
    check(p.boxes() == [("Vorn error", "Vorn could not create its main window (error 8). Press OK to exit Vorn.")],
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
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    seen = len(p.records())
    play(p, window, "D1")
    p.wait_event("stopped", "D1", seen, 10.0)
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
    load_and_wait(p, window, "F1", "Load track to deck 1", track)
    play(p, window, "D1")
    text = press_until_box(p, window, "ctrl+q", "Exit confirmation")
    check(text == "Vorn is active. Do you want to exit now?", "box text %r" % text)
    time.sleep(0.3)  # a window that stays is seen only by looking again a moment later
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
    keys(window, "F2")
    load_track(p, window, "F2", "Load track to deck 2", garbage)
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
    keys(window, "F1")
    load_track(p, window, "F1", "Load track to deck 1", track)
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
    play(p, window, "D1")
    time.sleep(1.0)  # plays this long into the device file, which has no clock to wait on
    stop(p, window, "D1")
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


def close_real_box(p, caption, after, click):
    """Waits for the real box with caption logged after the first `after`
    records and closes it as a person would: Enter, which goes where the
    focus is (the box has it), or a click on its OK button. Checks that the
    keyboard focus is back in the main window once the box has gone, and
    returns the box's text."""
    text = p.wait_event("box", caption, after, 30.0)
    box = wait_window(caption)
    if click:
        # OK is the one button, centred 20 pixels above the box's bottom.
        g = window_geometry(box)
        xdotool("mousemove", str(int(g["X"]) + int(g["WIDTH"]) // 2), str(int(g["Y"]) + int(g["HEIGHT"]) - 20),
                "click", "1")
        p.wait_event("closed", caption, after, 10.0)
    else:
        press_until(p, None, "Return", "closed", caption)
    wait_no_window(caption)
    closed = next(i for i, r in enumerate(p.records()) if i >= after and r[:2] == ("closed", caption))
    p.wait_event("focus", MAIN_TITLE, closed, 10.0)
    return text


@case
def keys_after_library_boxes():
    # vorn.db holds no database: the start says so in a box, and the rescan
    # (Options, Scan, from the keyboard) sets the file aside and says so in
    # another. After each box the keys reach the main window again without
    # a click on it: every key here goes where the focus is.
    p = Program("keys_after_library_boxes")
    with open(p.user_file("vorn.db"), "wb") as f:
        f.write(bytes((i * 7919 + 13) % 251 for i in range(16384)))
    p.start({"VORN_TEST_REAL_BOXES": "1"})
    text = close_real_box(p, "Library error", 0, click=False)
    check("is not a database" in text, "start box %r" % text)
    seen = len(p.records())
    keys(None, "alt+o")
    press_until(p, None, "s", "box", "Library error")
    text = close_real_box(p, "Library error", seen, click=True)
    check("It was kept as" in text, "rescan box %r" % text)
    check(os.path.exists(p.user_file("vorn.db.damaged")), "the damaged file was not kept")
    seen = len(p.records())
    press_until(p, None, "ctrl+F3", "box", "Version details")
    close_real_box(p, "Version details", seen, click=False)
    rc = press_ctrl_q_until_exit(None, p.process)
    check(rc == 0, "exit code %r" % rc)


@case
def new_user_fresh_prefix():
    """vorn.exe from the built program folder, started as a new user: in a
    Wine prefix made for this run, so nothing of the user exists yet."""
    prefix = os.path.join(program.BUILD, "tests", "app_runs", "fresh-prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    env = dict(os.environ, WINEPREFIX=prefix, VORN_WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=x11.display_name())
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # As in every window slot: the prefix's services and desktop process up
    # before the program starts (tests/desktop_hold.cpp).
    subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["bash", os.path.join(program.SOURCE, "tests", "wine-desktop.sh"),
                    os.path.join(program.BUILD, "tests", "desktop-hold.exe")], env=env, check=True)
    home = os.path.join(program.BUILD, "tests", "app_runs", "fresh-home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    device_file = os.path.join(home, "device.raw")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' % device_file)
    env["HOME"] = home
    user = None
    process = subprocess.Popen([os.path.join(program.SOURCE, "tests", "wine-run.sh"),
                                os.path.join(program.BUILD, "program", "vorn.exe")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_window(MAIN_TITLE, timeout_s=60)
        # The real program logs nothing: the window exists before Wine has
        # finished activating it.
        time.sleep(1.0)
        users = os.path.join(prefix, "drive_c", "users")
        for name in os.listdir(users):
            candidate = os.path.join(users, name, "AppData", "Roaming", "Vorn")
            if os.path.isdir(candidate):
                user = candidate
        check(user is not None, "no %APPDATA%\\Vorn folder was made")
        with open(os.path.join(program.SOURCE, "resources", "preferences-default.txt"), "rb") as f:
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
        # process, fonts): a key lost then is pressed again, and reported.
        rc = press_ctrl_q_until_exit(window, process)
        check(rc == 0, "exit code %d" % rc)
        check(not find_windows(MAIN_TITLE), "the main window is still there")
        with open(os.path.join(user, "vorn.ini")) as f:
            check("main_wnd_w=1120" in f.read(), "vorn.ini lacks the window size")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)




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
        # Nothing logs a repaint: the labels are drawn a moment after the key.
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
    deadline = time.time() + 10
    while time.time() < deadline and len([r for r in p.records() if r[0] == "shell"]) < 3:
        time.sleep(0.05)
    shells = [(a, b) for kind, a, b in p.records() if kind == "shell"]
    user = p.windows_path(p.user) + "\\"
    folder = p.windows_path(p.folder) + "\\"
    check(shells[:3] == [("notepad.exe", user + "preferences.txt"), ("notepad.exe", folder + "documentation.txt"),
                         ("https://www.example.org/vorn/", "")], "shell calls %r" % shells)
    # Ctrl+F1, Ctrl+F2, Ctrl+F and Ctrl+P open their windows; none may reach
    # the dialog manager or change the main window.
    for key, title in (("shift+F5", "Load track to sampler 1"), ("shift+F10", "Load track to sampler 6"),
                       ("shift+F4", "Load track to deck 4")):
        press_until(p, window, key, "active", title)
        dialog = wait_window(title)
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

    # Each start and stop is waited for; between them the deck plays (or
    # stays silent) for a time on the audio output's clock.
    mark("play")
    play(p, window, "D1")
    p.wait_output(0.6)
    marks["pause"] = stop(p, window, "D1")
    p.wait_output(0.5)
    mark("to_start")
    keys(window, "ctrl+z")
    play(p, window, "D1")
    p.wait_output(0.4)
    marks["stop2"] = stop(p, window, "D1")
    p.wait_output(0.3)
    mark("to_end")
    keys(window, "ctrl+x")
    play(p, window, "D1")
    p.wait_output(0.4)
    marks["stop3"] = stop(p, window, "D1")
    p.wait_output(0.3)
    mark("reverse")
    keys(window, "ctrl+z")
    play(p, window, "D1")
    p.wait_output(1.4)
    keys(window, "ctrl+r")
    p.wait_output(0.6)
    marks["stop4"] = stop(p, window, "D1")
    p.wait_output(0.3)
    mark("unload")
    seen = len(p.records())
    keys(window, "Delete")
    p.wait_event("unloaded", "D1", seen, 10.0)
    # Space on an empty slot does nothing to wait for: the stream stays silent.
    keys(window, "space")
    p.wait_output(0.5)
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
        seen = len(p.records())
        for m in modifiers:
            key_down(window, m)
        key_down(window, key)
        # From the moment the deck was seen playing: on a loaded machine the
        # keys may take a while to arrive, and what the pitch shifter gives
        # before the hold began is no part of it.
        t0 = float(p.wait_event("playing", "D1", seen))
        # Held for 0.7 s of output: a loaded machine slows the output's clock
        # along with the program.
        p.wait_output(0.7)
        if during:
            during()
        t1 = now()
        key_up(window, key)
        for m in modifiers:
            key_up(window, m)
        t2 = now()
        p.wait_output(0.6)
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
    p.wait_output(0.6)
    press_until(p, window, "shift+F1", "active", "Load track to deck 1")
    dialog = wait_window("Load track to deck 1")
    t1 = now()
    p.wait_output(0.8)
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
        play(p, window, "S1")
        p.wait_output(2.2)
        t1 = now()
        if name == "forever":
            stop(p, window, "S1")
        p.wait_output(0.5)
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


if __name__ == "__main__":
    sys.exit(cases.main(CASES))
