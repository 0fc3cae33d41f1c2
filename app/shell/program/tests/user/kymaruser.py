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
        # A command that runs the program, as prlimit does (the program keeps its process).
        self.prefix = []
        self.process = None
        self.window = None
        self.log = open(self.root / "kymar.log", "wb")

    # ---- life -----------------------------------------------------------------------------
    def start(self, timeout=30):
        program = self.build / "dist" / "kymar"
        self.process = subprocess.Popen(self.prefix + [str(program)] + self.args, env=self.env, stdout=self.log,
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
        # The first window may have been the splash: the main window is the largest now.
        shown = [w.encode() for w in self.windows()]
        if shown:
            self.window = self.main_window(shown)
        return self

    def quit_and_start_again(self):
        """Closes the program as a user does (Alt+F4) and starts it again in the same folders."""
        self.xdotool("windowactivate", "--sync", self.window)
        self.key("alt+F4")
        self.process.wait(20)
        self.log.close()
        self.log = open(self.root / "kymar.log", "ab")
        return self.start()

    def main_window(self, ids):
        """The largest of the program's top-level windows."""
        best, area = ids[0].decode(), -1
        for window in ids:
            try:
                x, y, w, h = self.geometry(window.decode())
            except AssertionError:
                continue  # a window that went while we looked (the splash)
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

    def shot_once_changed(self, name, before, box, timeout=10.0):
        """A screenshot once box differs from before, or the last one taken by the timeout: a
        page never drawn before may take a while on a loaded machine."""
        deadline = time.monotonic() + timeout
        while True:
            picture = self.shot(name)
            if changed_box(before, picture, box) or time.monotonic() > deadline:
                return picture
            time.sleep(0.3)

    def geometry(self, window=None):
        result = run(["xdotool", "getwindowgeometry", "--shell", window or self.window], self.env)
        values = dict(line.split("=", 1) for line in result.stdout.decode().split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def windows(self):
        found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)], self.env, check=False)
        return [w.decode() for w in found.stdout.split()]

    def window_name(self, window):
        result = run(["xdotool", "getwindowname", window], self.env, check=False)
        return result.stdout.decode().strip()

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

    def boxes(self):
        """The program's top-level windows other than the main window (message boxes, dialogs)."""
        return [w for w in self.windows() if w != self.window]

    def box_text(self, timeout=10):
        """The caption and text of the message box on the screen, as the box copies them with
        Ctrl+C, or None when no box shows within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for box in self.boxes():
                run(["xdotool", "windowactivate", "--sync", box], self.env, check=False)
                self.settle(0.3)
                run(["xdotool", "key", "--clearmodifiers", "ctrl+c"], self.env, check=False)
                self.settle(0.3)
                text = self.clipboard("UTF8_STRING").decode(errors="replace")
                if text.strip():
                    return text
            time.sleep(0.3)
        return None

    def boot_log(self):
        for path in self.root.rglob("*"):
            if path.is_file() and "boot" in path.name.lower():
                return path.read_text(errors="replace")
        return ""


class SessionBus:
    """A private session bus (dbus-daemon) and a caller on it, as another program of the user."""

    def __init__(self):
        self.process = None
        self.address = None
        self.connection = None

    def start(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         f"--print-address={write}"], pass_fds=(write,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            raise AssertionError("dbus-daemon did not start")

    def stop(self):
        if self.connection:
            self.connection.close()
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)

    def caller(self):
        import dbus
        if not self.connection:
            self.connection = dbus.bus.BusConnection(self.address)
        return self.connection

    def wait_for(self, service, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.caller().name_has_owner(service):
                return True
            time.sleep(0.1)
        return False

    def call(self, service, path, member, *args, timeout=10):
        """{"ok": result} or {"error": name, "message": text}; a caller that waits longer than
        timeout seconds gets {"error": "timeout"}."""
        import dbus
        try:
            method = self.caller().get_object(service, path).get_dbus_method(member)
            return {"ok": method(*args, timeout=timeout)}
        except dbus.exceptions.DBusException as error:
            name = error.get_dbus_name()
            if name == "org.freedesktop.DBus.Error.NoReply":
                return {"error": "timeout", "message": error.get_dbus_message()}
            return {"error": name, "message": error.get_dbus_message()}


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


def data_panes(image, min_width=400, min_height=40):
    """The channel data panes on the screen, top to bottom, as (left, top, right, bottom): white
    areas with black traces and grid, wider than min_width and taller than min_height."""
    width, height = image.size
    pixels = image.load()
    runs = []
    for y in range(height):
        best, start = (0, 0), None
        for x in range(width + 1):
            inside = x < width and pixels[x, y] in ((255, 255, 255), (0, 0, 0))
            if inside and start is None:
                start = x
            elif not inside and start is not None:
                if x - start > best[1] - best[0]:
                    best = (start, x)
                start = None
        runs.append(best if best[1] - best[0] >= min_width else None)
    panes, top = [], None
    for y in range(height + 1):
        run = runs[y] if y < height else None
        if top is not None and (run is None or abs(run[0] - runs[top][0]) > 3 or abs(run[1] - runs[top][1]) > 3):
            if y - top >= min_height:
                panes.append((runs[top][0], top, runs[top][1], y))
            top = None
        if run is not None and top is None:
            top = y
    return panes


# The section's scroll bar as the toolkit draws it: a flat track, a lighter thumb with a
# darker edge, an arrow button at either end with a dark glyph.
SCROLL_TRACK = (230, 230, 230)


def scroll_bar(image):
    """The lowest scroll bar in the picture: dict with y (its middle row), top, bottom,
    left_arrow and right_arrow (x to click), track (first and last x of the thumb's run) and
    thumbs (the (left, right) spans drawn as thumb on the middle row: one for one thumb).
    None when none is seen."""
    width, height = image.size
    px = image.load()
    band = None
    for y in range(height - 1, 0, -1):
        run = longest = 0
        for x in range(width):
            run = run + 1 if px[x, y] == SCROLL_TRACK else 0
            longest = max(longest, run)
        # The track shows at least the arrow buttons' width beside the thumb.
        if longest >= 40:
            band = [y, y] if band is None else [y, band[1]]
        elif band is not None:
            break
    if band is None:
        return None
    top, bottom = band
    y = (top + bottom) // 2
    track = [x for x in range(width) if px[x, y] == SCROLL_TRACK]
    dark = lambda x: sum(px[x, y]) <= 3 * 120
    left_glyph = next((x for x in range(track[0], 0, -1) if dark(x)), None)
    right_glyph = next((x for x in range(track[-1], width) if dark(x)), None)
    if left_glyph is None or right_glyph is None:
        return None
    low, high = left_glyph + 7, right_glyph - 6
    thumbs, start = [], None
    for x in range(low, high + 2):
        inside = x <= high and sum(px[x, y]) >= 3 * 238
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            thumbs.append((start, x - 1))
            start = None
    return {"y": y, "top": top, "bottom": bottom, "left_arrow": left_glyph - 1, "right_arrow": right_glyph + 1,
            "track": (low, high), "thumbs": thumbs}


def best_shift(before, after, box, reach=300):
    """The dx for which after(x) matches before(x + dx) best inside box, and the share of the
    box's pixels that then match."""
    left, top, right, bottom = box
    a = before.crop((left - reach, top, right + reach, bottom)).load()
    b = after.crop(box).load()
    width, height = right - left, bottom - top
    rows = range(0, height, 3)
    best = (None, -1.0)
    for dx in range(-reach, reach + 1):
        same = sum(1 for y in rows for x in range(0, width, 2) if b[x, y] == a[x + reach + dx, y])
        share = same / (len(rows) * len(range(0, width, 2)))
        if share > best[1]:
            best = (dx, share)
    return best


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
        bus = getattr(self, "bus", None)
        if bus:
            self.kymar.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return self.kymar.start()

    def session_bus(self):
        """A private session bus for this scenario; the program started after this call uses it."""
        self.bus = SessionBus()
        self.bus.start()
        self.addCleanup(self.bus.stop)
        return self.bus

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
def find_picture(image, part, area=None):
    """Where part shows exactly in image (within area): its top-left corner, or None."""
    x0, y0, x1, y1 = area or (0, 0, image.width, image.height)
    region = image.crop((x0, y0, x1, y1))
    width, rows = region.width * 3, region.tobytes()
    first = part.crop((0, 0, part.width, 1)).tobytes()
    lines = [part.crop((0, y, part.width, y + 1)).tobytes() for y in range(part.height)]
    for y in range(region.height - part.height + 1):
        row = rows[y * width:(y + 1) * width]
        at = row.find(first)
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                if all(rows[(y + i) * width + at:(y + i) * width + at + len(line)] == line for i, line in enumerate(lines)):
                    return x + x0, y + y0
            at = row.find(first, at + 1)
    return None
