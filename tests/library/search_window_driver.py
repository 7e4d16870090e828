#!/usr/bin/env python3
"""The search window driven through the X server as a person would, in the
real program (the program driver's test build): a library of WAV files with
Greek, Japanese and over-260-character paths scanned through the Options
menu, Ctrl+F, typing and Enter, Shift+F3 to deck 3 and the context menu to
sampler 1, both played through the recording audio output, a row whose file
has gone giving the "Load error" box, and the columns
hidden, resized and moved coming back after a restart.

Usage: search_window_driver.py --build BUILD --source SOURCE [--case NAME]
       search_window_driver.py --list
(with tests/ on PYTHONPATH, for the driver package)
"""
import configparser
import json
import os
import sqlite3
import sys
import time

from driver import cases, program as pd, sound, x11
from driver.failures import CaseFailure, check

SEARCH_TITLE = "Database search"


def wait_rows(db_path, count, timeout_s=30.0):
    deadline = time.time() + timeout_s
    rows = -1
    while time.time() < deadline:
        if os.path.exists(db_path):
            try:
                connection = sqlite3.connect(db_path, timeout=1.0)
                rows = connection.execute("SELECT count(*) FROM metadata").fetchone()[0]
                connection.close()
                if rows == count:
                    return
            except sqlite3.Error:
                pass
        time.sleep(0.2)
    raise CaseFailure("the library holds %d rows, not %d" % (rows, count))


def ini_values(program):
    parser = configparser.ConfigParser()
    parser.read(program.user_file("vorn.ini"), encoding="utf-8")
    return dict(parser["vorn"]) if parser.has_section("vorn") else {}


def search(program, window, text, rows=None):
    """Types text into the field and Enter; waits until the list shows the
    query's rows (rows of them, when given)."""
    x11.keys(window, "alt+d")
    x11.type_text(window, text)
    seen = len(program.records())
    x11.keys(window, "Return")
    shown = program.wait_event("searched", text, seen)
    if rows is not None:
        check(int(shown) == rows, "%r found %s rows, not %d" % (text, shown, rows))


def open_search_window(program, window):
    """Ctrl+F until the search window is the foreground window."""
    pd.press_until(program, window, "ctrl+f", "active", SEARCH_TITLE)
    return x11.wait_window(SEARCH_TITLE)


def pick_first_row(window):
    # Down moves from the text field to the list, Home selects its first row.
    x11.keys(window, "Down", "Home")


def frequency_between(stream, t0, t1):
    frames = stream.between(t0, t1)
    return sound.zero_crossing_rate(frames, 44100) if frames else 0.0


def scanned_library(case):
    """A program folder whose library (Greek, Japanese and over-260-character
    paths among plain ones) was scanned through the Options menu; returns the
    program, its main window and the library folder."""
    p = pd.Program(case)
    library = os.path.join(p.folder, "library")
    long_folder = os.path.join(library, "Ωμέγα", "音楽", "a" * 70, "b" * 70, "c" * 70)
    os.makedirs(long_folder)
    os.makedirs(os.path.join(library, "plain"))
    long_track = os.path.join(long_folder, "longpath tone.wav")
    check(len(p.windows_path(long_track)) > 260, "the long path is only %d characters" % len(long_track))
    sound.write_wav(long_track, 700.0, 1.0)
    sound.write_wav(os.path.join(library, "plain", "sampler tone.wav"), 1100.0, 1.0)
    for i in range(5):
        sound.write_wav(os.path.join(library, "plain", "filler %d.wav" % i), 300.0, 0.2)
    with open(p.user_file("preferences.txt"), "w", encoding="utf-8") as f:
        json.dump({"media_library_paths": [p.windows_path(library)]}, f, ensure_ascii=False)
    window = pd.start_main(p)
    x11.keys(window, "alt+o", "s")
    wait_rows(p.user_file("vorn.db"), 7)
    return p, window, library


def rows_load_to_slots_and_play():
    """Shift+F3 loads the long path's row to deck 3, the context menu the
    sampler tone to sampler 1; each then plays its own 1 s track to its end."""
    p, window, _library = scanned_library("rows_load_to_slots_and_play")
    search_window = open_search_window(p, window)
    search(p, search_window, "longpath", rows=1)
    shot = x11.screenshot("search_window_rows")
    geometry = x11.window_geometry(search_window)
    x, y = int(geometry.get("X", 0)), int(geometry.get("Y", 0))
    check(x11.region_has_colour(shot, x + 40, y + 45, 300, 20, (0, 0, 0), tolerance=90),
          "no row text in the list")
    pick_first_row(search_window)
    seen = len(p.records())
    x11.keys(search_window, "shift+F3")
    p.wait_event("attached", "D3", seen, 30.0)

    search(p, search_window, "sampler", rows=1)
    pick_first_row(search_window)
    # The context-menu key: the load menu at the row; its fifth item is
    # "Load track to sampler 1".
    x11.keys(search_window, "Menu")
    time.sleep(0.5)  # a menu is no window the program logs: let it draw for the screenshot
    x11.screenshot("search_window_load_menu")
    seen = len(p.records())
    x11.keys(search_window, "Down", "Down", "Down", "Down", "Down", "Return")
    p.wait_event("attached", "S1", seen, 30.0)
    x11.keys(search_window, "Escape")
    x11.wait_no_window(SEARCH_TITLE)

    t0 = sound.now()
    x11.keys(window, "F3")
    seen = len(p.records())
    pd.play(p, window, "D3")
    p.wait_event("stopped", "D3", seen, 20.0)
    t1 = sound.now()
    x11.keys(window, "F5")
    seen = len(p.records())
    pd.play(p, window, "S1")
    p.wait_event("stopped", "S1", seen, 20.0)
    t2 = sound.now()
    check(pd.exit_program(p, window) == 0, "exit code")
    stream = sound.Stream(p)
    deck = frequency_between(stream, t0, t1)
    sampler = frequency_between(stream, t1, t2)
    check(650 < deck < 750, "deck 3 played %.0f Hz, not the long path's 700 Hz" % deck)
    check(1050 < sampler < 1150, "sampler 1 played %.0f Hz, not 1100 Hz" % sampler)


def row_whose_file_went():
    """A row whose file went after the scan gives the main window's own
    "Load error" box."""
    p, window, library = scanned_library("row_whose_file_went")
    search_window = open_search_window(p, window)
    gone = os.path.join(library, "plain", "filler 4.wav")
    os.remove(gone)
    search(p, search_window, "filler 4", rows=1)
    pick_first_row(search_window)
    pd.keys(search_window, "shift+F2")
    text = p.wait_box("Load error")
    check(text == "Vorn cannot load the following file:\n\n" + p.windows_path(gone), "box text %r" % text)
    x11.keys(search_window, "Escape")
    x11.wait_no_window(SEARCH_TITLE)
    check(pd.exit_program(p, window) == 0, "exit code")


def columns_come_back():
    """Genre shown from the header menu, Title widened and Artist moved
    first are saved, and come back after a restart."""
    p, window, _library = scanned_library("columns_come_back")
    search_window = open_search_window(p, window)
    search(p, search_window, "tone", rows=2)
    # Nothing logs a header menu or a drag of the header: the sleeps let
    # each step draw before the next one and before the screenshots.
    x11.xdotool("mousemove", "--window", search_window, "100", "33", "click", "3")
    time.sleep(0.5)
    x11.screenshot("search_window_header_menu")
    x11.keys(search_window, "g")
    time.sleep(0.3)
    x11.xdotool("mousemove", "--window", search_window, "230", "33", "mousedown", "1")
    x11.xdotool("mousemove", "--window", search_window, "300", "33")
    x11.xdotool("mouseup", "1")
    time.sleep(0.3)
    x11.xdotool("mousemove", "--window", search_window, "400", "33", "mousedown", "1")
    x11.xdotool("mousemove", "--window", search_window, "200", "33")
    x11.xdotool("mousemove", "--window", search_window, "20", "33")
    x11.xdotool("mouseup", "1")
    time.sleep(0.3)
    x11.screenshot("search_window_columns")
    x11.keys(search_window, "Escape")
    x11.wait_no_window(SEARCH_TITLE)
    # Read once the program has ended: the window writes its columns as it
    # goes, which may be after X has seen it disappear.
    check(pd.exit_program(p, window) == 0, "exit code")
    saved = ini_values(p)

    check(saved.get("library_defcol") == "0", "library_defcol: %r" % saved.get("library_defcol"))
    check(saved.get("library_column_width_06") == "80", "Genre width %r" % saved.get("library_column_width_06"))
    title_width = int(saved.get("library_column_width_02", "0"))
    check(title_width > 220, "Title width %d after the drag" % title_width)
    order = [int(saved.get("library_column_order_%02d" % j, j)) for j in range(13)]
    check(order != list(range(13)) and sorted(order) == list(range(13)), "column order %r" % order)

    # A restart: the window opens with the saved columns and writes them back.
    window = pd.start_main(p)
    search_window = open_search_window(p, window)
    x11.screenshot("search_window_restarted")
    x11.keys(search_window, "Escape")
    x11.wait_no_window(SEARCH_TITLE)
    pd.exit_program(p, window)
    again = ini_values(p)
    for key in ["library_column_width_%02d" % i for i in range(13)] + \
               ["library_column_order_%02d" % j for j in range(13)]:
        check(again.get(key) == saved.get(key), "%s came back as %r, was %r" % (key, again.get(key), saved.get(key)))


if __name__ == "__main__":
    sys.exit(cases.main([rows_load_to_slots_and_play, row_whose_file_went, columns_come_back]))
