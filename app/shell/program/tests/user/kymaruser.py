"""The program as a person runs it: a private X server, the real build/dist/kymar, real X input.

Each scenario gets its own Xvfb (1920x1080x24) with a small window manager, throw-away HOME
and XDG folders, and the program started on a recording. It drives the program with xdotool,
reads the screen with the build's screen-picture tool, the clipboard with xclip, and the
process's CPU time from /proc. Screenshots stay in <build>/user-shots/<scenario>/.

Environment: KYMAR_BUILD (the build tree; default: the current folder).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops

SCREEN = (1920, 1080)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def build_tree():
    return Path(os.environ.get("KYMAR_BUILD", ".")).resolve()


def run(args, env, timeout=20, check=True, input=None):
    result = subprocess.run(args, env=env, capture_output=True, timeout=timeout, input=input)
    if check and result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result


class Desktop:
    """Xvfb on a display of its own, and openbox on it when it is installed."""

    def __init__(self):
        self.server = None
        self.manager = None
        self.display = None

    def start(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number
        if shutil.which("openbox"):
            env = dict(os.environ, DISPLAY=self.display)
            self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            time.sleep(0.3)

    def stop(self):
        for process in (self.manager, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


class Kymar:
    """One run of the program on the desktop, in folders of its own."""

    def __init__(self, desktop, scenario, args):
        self.desktop = desktop
        self.build = build_tree()
        self.root = Path(tempfile.mkdtemp(prefix="kymar-user-"))
        self.shots = self.build / "user-shots" / scenario
        self.shots.mkdir(parents=True, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_", "WAYLAND"))}
        for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
            (self.root / folder).mkdir(mode=0o700)
            self.env[name] = str(self.root / folder)
        self.env["DISPLAY"] = desktop.display
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.args = args
        self.process = None
        self.window = None
        self.log = open(self.root / "kymar.log", "wb")

    # ---- life -----------------------------------------------------------------------------
    def start(self, timeout=30):
        program = self.build / "dist" / "kymar"
        self.process = subprocess.Popen([str(program)] + self.args, env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"Kymar ended at start (exit {self.process.returncode}): {self.output()}")
            found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)], self.env,
                        check=False)
            ids = found.stdout.split()
            if ids:
                self.window = self.main_window(ids)
                break
            time.sleep(0.2)
        else:
            raise AssertionError("Kymar showed no window")
        self.settle()
        # The first window seen may be the splash, which goes once the program is up.
        ids = [w.encode() for w in self.windows()]
        if ids:
            self.window = self.main_window(ids)
        return self

    def main_window(self, ids):
        """The largest of the program's top-level windows."""
        best, area = ids[0].decode(), -1
        for window in ids:
            try:
                x, y, w, h = self.geometry(window.decode())
            except AssertionError:
                continue  # the splash window went while we looked
            if w * h > area:
                best, area = window.decode(), w * h
        return best

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def running(self):
        return self.process.poll() is None

    def output(self):
        self.log.flush()
        try:
            return (self.root / "kymar.log").read_text(errors="replace")
        except OSError:
            return ""

    # ---- what the screen shows --------------------------------------------------------------
    def settle(self, seconds=1.0):
        """Lets the program take the input and repaint."""
        time.sleep(seconds)

    def shot(self, name):
        path = self.shots / f"{name}.png"
        run([str(self.build / "tools" / "kymar_screen_picture"), str(path)], self.env)
        return Image.open(path).convert("RGB")

    def geometry(self, window=None):
        result = run(["xdotool", "getwindowgeometry", "--shell", window or self.window], self.env)
        values = dict(line.split("=", 1) for line in result.stdout.decode().split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def windows(self):
        found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)], self.env, check=False)
        return [w.decode() for w in found.stdout.split()]

    def window_names(self):
        names = []
        for window in self.windows():
            result = run(["xdotool", "getwindowname", window], self.env, check=False)
            names.append(result.stdout.decode().strip())
        return names

    # ---- input ------------------------------------------------------------------------------
    def xdotool(self, *args):
        run(["xdotool"] + [str(a) for a in args], self.env)

    def focus(self):
        self.xdotool("windowactivate", "--sync", self.window)

    def key(self, *keys, settle=0.5):
        self.xdotool("key", "--clearmodifiers", *keys)
        self.settle(settle)

    def type(self, text, settle=0.5):
        self.xdotool("type", "--delay", "20", text)
        self.settle(settle)

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, x, y, button=1, settle=0.5, modifiers=()):
        self.move(x, y)
        for m in modifiers:
            self.xdotool("keydown", m)
        self.xdotool("click", button)
        for m in reversed(modifiers):
            self.xdotool("keyup", m)
        self.settle(settle)

    def drag(self, start, end, modifiers=(), steps=10, settle=0.5):
        self.move(*start)
        for m in modifiers:
            self.xdotool("keydown", m)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        self.xdotool("mouseup", 1)
        for m in reversed(modifiers):
            self.xdotool("keyup", m)
        self.settle(settle)

    def wheel(self, x, y, notches, modifiers=(), settle=0.5):
        self.move(x, y)
        for m in modifiers:
            self.xdotool("keydown", m)
        self.xdotool("click", "--repeat", abs(notches), "--delay", "50", 4 if notches > 0 else 5)
        for m in reversed(modifiers):
            self.xdotool("keyup", m)
        self.settle(settle)

    # ---- the process ------------------------------------------------------------------------
    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def clipboard_targets(self):
        result = run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], self.env, check=False, timeout=10)
        return result.stdout.decode(errors="replace").split()

    def clipboard(self, target):
        result = run(["xclip", "-selection", "clipboard", "-t", target, "-o"], self.env, check=False, timeout=10)
        return result.stdout

    def boot_log(self):
        for path in self.root.rglob("*"):
            if path.is_file() and "boot" in path.name.lower():
                return path.read_text(errors="replace")
        return ""


# ---- pictures ---------------------------------------------------------------------------------
def changed_box(before, after, box=None):
    """The bounding box of the pixels that differ (within box), or None."""
    if box:
        before, after = before.crop(box), after.crop(box)
    found = ImageChops.difference(before, after).getbbox()
    if found and box:
        return (found[0] + box[0], found[1] + box[1], found[2] + box[0], found[3] + box[1])
    return found


def count_colour(image, colour, box=None, tolerance=0):
    region = image.crop(box) if box else image
    count = 0
    for pixel in region.getdata():
        if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)):
            count += 1
    return count


class Scenario(unittest.TestCase):
    """A scenario: a desktop and a program of its own; start() starts the program."""

    def setUp(self):
        self.desktop = Desktop()
        self.desktop.start()
        self.addCleanup(self.desktop.stop)
        self.kymar = None

    def start(self, *args, name=None):
        scenario = name or self.id().rsplit(".", 2)[-2] + "." + self._testMethodName
        self.kymar = Kymar(self.desktop, scenario, list(args))
        self.addCleanup(self.kymar.stop)
        return self.kymar.start()

    @staticmethod
    def recording(name):
        """A recording the build writes: demo, one-hour (16 channels at 1 kHz)."""
        path = build_tree() / {"demo": "kymar-demo.kelkym", "one-hour": "user-one-hour.kelkym",
                               "eight-hours": "user-eight-hours.kelkym"}[name]
        if not path.exists():
            raise unittest.SkipTest(f"{path} is not built")
        return str(path)


# ---- menus ------------------------------------------------------------------------------------
MENU_BAR_ROW = (18, 36)


def menu_titles(image):
    """The menu bar's titles as (left, right) spans of dark text, left to right."""
    top, bottom = MENU_BAR_ROW
    dark = [any(max(image.getpixel((x, y))) < 110 for y in range(top, bottom)) for x in range(image.width // 2)]
    spans, start, gap = [], None, 0
    for x, on in enumerate(dark):
        if on:
            if start is None:
                start = x
            gap, end = 0, x
        elif start is not None:
            gap += 1
            if gap > 8:
                spans.append((start, end))
                start = None
    if start is not None:
        spans.append((start, end))
    return spans


def menu_rows(image, box):
    """The items of an open menu within box, top to bottom, as (top, bottom, enabled): bands
    of text rows; enabled text is drawn dark, greyed text light grey. Separators are left out."""
    left, top, right, bottom = box
    text_right = left + (right - left) * 3 // 5
    rows, start, dark = [], None, False
    for y in range(top + 2, bottom - 1):
        pixels = [image.getpixel((x, y)) for x in range(left + 12, text_right)]
        inked = [p for p in pixels if max(p) < 235]
        # A separator is one line across the whole width.
        line = len(inked) > 0.9 * len(pixels)
        if inked and not line:
            if start is None:
                start, dark = y, False
            dark = dark or any(max(p) < 110 for p in inked)
        elif start is not None:
            if y - start >= 4:
                rows.append((start, y, dark))
            start = None
    return rows
