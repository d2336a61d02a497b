#!/usr/bin/env python3
"""Desktop paint benchmark: how long after a warm launch of the korvo window
its interface is painted, and whether the window ever shows a white page.

The benchmark runs its own Xvfb with its framebuffer in a memory-mapped XWD
file (-fbdir), so the screen is read without asking the X server. After one
warm-up launch (which also prepares the database), each measured launch
spawns korvo and samples the screen every few milliseconds:

  shown    the window's first pixels appear on the black root
  painted  the page area (below the window's menu bar) shows the interface:
           many colours (text, the navigation) instead of one plain fill
  flash    samples whose page area is one plain fill of another colour than
           the interface's own background (#f3f5f7): the engine's white
           page, or the toolkit's grey before the page paints

It prints each launch's figures, the median painted time against its floor
of 1.0 s, and the longest flash against its goal of none.

    python3 bench/desktop_paint_bench.py [--korvo build/korvo/desktop/korvo] [--runs 7]

Only the Python standard library is used.
"""

import argparse
import mmap
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
from collections import Counter
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_KORVO = REPO / "build" / "korvo" / "desktop" / "korvo"
WIDTH, HEIGHT = 1600, 1000
FLOOR_SECONDS = 1.0
STEP = 6  # sample every STEP-th pixel of every STEP-th row
MENU_ROWS = 48  # the window's menu bar, left out of the page area
PAINTED_COLOURS = 24  # distinct colours in the page area that mean "interface"
PLAIN_SHARE = 0.9  # share of one colour in the page area that means a plain fill
CANVAS = bytes((0xF7, 0xF5, 0xF3))  # the interface's --pf-canvas #f3f5f7, as XWD stores it (blue first)


def free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number
    sys.exit("no free X display number")


class Screen:
    """The Xvfb framebuffer, read from its XWD file."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        header = struct.unpack(">25I", self.map[:100])
        header_size, ncolors = header[0], header[19]
        self.bytes_per_line = header[12]
        self.width, self.height = header[4], header[5]
        self.offset = header_size + ncolors * 12

    def page_area(self):
        """(top, samples) of the window's page area: the rows below the menu
        bar of the non-black region, sampled; None while nothing is shown."""
        data = self.map
        rows = []
        for y in range(0, self.height, STEP):
            start = self.offset + y * self.bytes_per_line
            line = data[start:start + self.width * 4]
            samples = [line[x * 4:x * 4 + 3] for x in range(0, self.width, STEP)]
            lit = [s for s in samples if s != b"\x00\x00\x00"]
            if lit:
                rows.append((y, lit))
        if not rows:
            return None
        top = rows[0][0]
        page = [s for y, lit in rows if y >= top + MENU_ROWS for s in lit]
        return top, page


def measure_launch(korvo, env, screen, limit=15.0):
    started = time.monotonic()
    process = subprocess.Popen([str(korvo)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = painted = None
    flash_from = None
    flash_total = 0.0
    flash_colours = set()
    try:
        while time.monotonic() - started < limit:
            now = time.monotonic() - started
            area = screen.page_area()
            if area is not None:
                if shown is None:
                    shown = now
                _, page = area
                if page:
                    colour, count = Counter(page).most_common(1)[0]
                    foreign_fill = count / len(page) >= PLAIN_SHARE and colour != CANVAS
                    if foreign_fill:
                        flash_colours.add("#%02x%02x%02x" % (colour[2], colour[1], colour[0]))
                        if flash_from is None:
                            flash_from = now
                    elif flash_from is not None:
                        flash_total += now - flash_from
                        flash_from = None
                    if len(set(page)) >= PAINTED_COLOURS and not foreign_fill:
                        painted = now
                        break
            time.sleep(0.004)
        if flash_from is not None:
            flash_total += time.monotonic() - started - flash_from
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    # The next launch starts on an empty screen.
    deadline = time.monotonic() + 5
    while screen.page_area() is not None and time.monotonic() < deadline:
        time.sleep(0.02)
    return shown, painted, flash_total, flash_colours


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--korvo", default=str(DEFAULT_KORVO), help="the korvo program to launch")
    parser.add_argument("--runs", type=int, default=7, help="measured launches after the warm-up")
    args = parser.parse_args()
    korvo = Path(args.korvo).resolve()
    if not korvo.exists():
        sys.exit("no korvo program at %s (build it first)" % korvo)

    work = Path(tempfile.mkdtemp(prefix="korvo-paint-"))
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-fbdir",
                             str(work), "-br", "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        frame = work / "Xvfb_screen0"
        for _ in range(200):
            if frame.exists() and frame.stat().st_size > 0:
                break
            time.sleep(0.02)
        time.sleep(0.3)
        screen = Screen(frame)
        home = work / "home"
        home.mkdir()
        env = {key: value for key, value in os.environ.items()
               if key not in ("LOCALAPPDATA", "IZARO_SMOKE_PROFILE", "IZARO_SMOKE_RESULT", "KORVO_PORT")}
        env.update(DISPLAY=":%d" % display, HOME=str(home), GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")

        warm = measure_launch(korvo, env, screen, limit=30.0)
        if warm[1] is None:
            sys.exit("the warm-up launch never painted the interface")
        results = [measure_launch(korvo, env, screen) for _ in range(args.runs)]
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    print("launch  shown (s)  painted (s)  flash (s)  flash colours")
    for index, (shown, painted, flash, colours) in enumerate(results, 1):
        print("%6d  %9s  %11s  %9.3f  %s" % (index, "%.3f" % shown if shown is not None else "-",
                                             "%.3f" % painted if painted is not None else "never", flash,
                                             " ".join(sorted(colours)) or "-"))
    painted_times = [result[1] for result in results if result[1] is not None]
    if len(painted_times) < len(results):
        print("NOT MET: %d launches never painted the interface" % (len(results) - len(painted_times)))
        return 1
    median = statistics.median(painted_times)
    longest_flash = max(result[2] for result in results)
    ratio = median / FLOOR_SECONDS
    print("painted after launch, median: %.3f s = %.2fx the floor of %.1f s: %s"
          % (median, ratio, FLOOR_SECONDS, "met" if ratio <= 1.0 else "NOT MET"))
    print("longest flash before the interface: %.3f s (goal: none): %s"
          % (longest_flash, "met" if longest_flash == 0 else "NOT MET"))
    return 0 if ratio <= 1.0 and longest_flash == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
