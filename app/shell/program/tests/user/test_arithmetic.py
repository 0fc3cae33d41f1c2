"""An arithmetic channel in the running program: the program loads the Arithmetic module from its
run tree, automation makes a channel computed from an expression, the computed samples are what
the expression says, and the document keeps the calculation when it is saved and opened again;
the channel's calculation menu offers Arithmetic, whose dialog takes the expression a user types."""

import math
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import ImageChops

from kymaruser import Scenario, build_tree, changed_box, data_panes, menu_rows

SERVICE = "com.kelvane.Kymar"
# The channel setup button's place in the parameters pane right of a row's traces.
SETUP_BUTTON = (112 + 8, 23 + 8)
# The settings dialog's size in dialog units, and where its expression box and OK button lie.
DIALOG_UNITS = (282, 238)
EXPRESSION_BOX = (141, 48)
OK_BUTTON = (87, 221)


def interval(path):
    """The seconds per tick an exported text file states ("Interval=", a number and "s")."""
    for line in Path(path).read_text(errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "Interval=" and len(fields) > 1:
            return float(fields[1].split()[0])
    raise AssertionError(f"{path} states no interval")


def in_process(build, expression, values, seconds_per_tick):
    """The expression over Ch1's values as the calculation engine computes it in a process of
    its own (the build's kymar_calc_values)."""
    tool = build / "tools" / "kymar_calc_values"
    if not tool.exists():
        raise unittest.SkipTest(f"{tool} is not built")
    done = subprocess.run([str(tool), expression, repr(seconds_per_tick)], input="\n".join(map(repr, values)),
                          capture_output=True, text=True, timeout=60, check=True)
    return [float(line) for line in done.stdout.split()]


def rows(path):
    """The values of an exported text file's rows: every field after the time is a number."""
    found = []
    for line in Path(path).read_text(errors="replace").splitlines():
        fields = line.split("\t")
        try:
            found.append([float(field) for field in fields[1:]])
        except ValueError:
            continue
    return found


def all_rows(path, numeric):
    """Every data row of an exported text file, a field that is no number (a sample without
    value) read as NaN; the rows are those after the header, as many as the numeric ones or more."""
    found = []
    started = False
    for line in Path(path).read_text(errors="replace").splitlines():
        fields = line.split("\t")
        try:
            float(fields[0])
        except ValueError:
            if not started:
                continue
        started = True
        values = []
        for field in fields[1:]:
            try:
                values.append(float(field))
            except ValueError:
                values.append(math.nan)
        found.append(values)
    return found if len(found) >= len(numeric) else numeric


def differing(before, after, box):
    """How many pixels of box differ between the two pictures."""
    difference = ImageChops.difference(before.crop(box), after.crop(box)).convert("L")
    return sum(1 for value in difference.getdata() if value)


class Arithmetic(Scenario):
    def open(self, path):
        if not getattr(self, "bus", None):
            self.session_bus()
        kymar = self.start("/analysis", str(path))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        reply = self.call("/Application", "ActiveDocument")
        self.assertIn("ok", reply, reply)
        return kymar, str(reply["ok"])

    def call(self, path, member, *args, timeout=30):
        return self.bus.call(SERVICE, path, member, *args, timeout=timeout)

    def export(self, document, path):
        self.assertEqual(self.call(document, "SaveAs", str(path), False, 1, timeout=60), {"ok": None})
        found = rows(path)
        self.assertGreater(len(found), 100, f"the export holds too few rows: {Path(path).read_text()[:500]}")
        return found

    def assertHalfOfTheFirst(self, found):
        self.assertMultipleOfTheFirst(found, 0.5)

    def assertMultipleOfTheFirst(self, found, factor, places=3):
        # The export writes each channel with its own decimal places.
        tolerance = 10 ** -places + 1e-3
        for row in found:
            first, second = row[0], row[1]
            self.assertTrue(math.isclose(second, first * factor, rel_tol=1e-3, abs_tol=tolerance), row)

    def shown_rows(self, kymar, name):
        """A picture of the recording window once it shows its two rows, and their data panes."""
        kymar.move(1900, 1000)
        deadline = time.monotonic() + 20
        while True:
            picture = kymar.shot(name)
            panes = data_panes(picture)
            if len(panes) >= 2:
                return picture, panes
            self.assertLess(time.monotonic(), deadline, f"no second row: {panes}")
            time.sleep(0.5)

    def assertRedrawn(self, before, after, panes):
        """Channel 2's pane shows another trace, channel 1's the same one (a cursor mark aside)."""
        first, second = panes[0], panes[1]
        self.assertGreater(differing(before, after, second), 400, "channel 2 still shows its old trace")
        self.assertLess(differing(before, after, first), 100, "channel 1's trace changed")

    def click_in(self, kymar, window, units):
        """A click at a place of the dialog given in its dialog units."""
        _, _, width, height = kymar.geometry(window)
        x = units[0] * width // DIALOG_UNITS[0]
        y = units[1] * height // DIALOG_UNITS[1]
        kymar.xdotool("mousemove", "--window", window, x, y)
        kymar.xdotool("click", 1)
        kymar.settle(0.5)

    def test_the_calculation_menu_opens_the_dialog_whose_expression_computes_the_channel(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-arithmetic-"))
        self.addCleanup(shutil.rmtree, folder, True)
        original = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), original)
        kymar, document = self.open(original)
        opened, panes = self.shown_rows(kymar, "opened")

        # Channel 2's setup menu: its calculation entries end with Arithmetic, offered.
        _, top, right, _ = panes[1]
        kymar.click(right + 6 + SETUP_BUTTON[0], top + SETUP_BUTTON[1], settle=1.0)
        kymar.move(1900, 1000)
        shown = kymar.shot("setup-menu")
        box = changed_box(opened, shown, (right, top, 1920, 1080))
        self.assertIsNotNone(box, "the setup menu did not open")
        rows = menu_rows(shown, box)
        self.assertTrue(rows and rows[-1][2], f"the last entry (Arithmetic...) is not offered: {rows}")
        kymar.click(box[0] + 40, (rows[-1][0] + rows[-1][1]) // 2, settle=2.0)

        dialogs = [w for w in kymar.boxes() if kymar.window_name(w).startswith("Arithmetic - ")]
        self.assertEqual(len(dialogs), 1, f"no settings dialog: {kymar.window_names()}")
        dialog = dialogs[0]
        kymar.xdotool("windowactivate", "--sync", dialog)
        self.click_in(kymar, dialog, EXPRESSION_BOX)
        kymar.type("Ch1*2")
        kymar.shot("typed")
        self.click_in(kymar, dialog, OK_BUTTON)
        deadline = time.monotonic() + 20
        while dialog in kymar.boxes():
            self.assertLess(time.monotonic(), deadline, "the dialog did not close on OK")
            time.sleep(0.3)
        self.assertEqual(kymar.boxes(), [], "the dialog left a box on the screen")
        kymar.settle(1.0)
        computed_shot, _ = self.shown_rows(kymar, "computed")
        # The dialog's own decimal places: 2.
        computed = self.export(document, folder / "computed.txt")
        self.assertMultipleOfTheFirst(computed, 2.0, places=2)
        self.assertTrue(any(abs(row[1]) > 1 for row in computed), "channel 2 is not computed from channel 1")
        # The window draws what the channel now holds: twice the pulse reaches the upper
        # quarter of the scale (±10), where the breathing trace never went.
        _, top, _, bottom = panes[1]
        upper = (panes[1][0], top + (bottom - top) // 20, panes[1][2], top + (bottom - top) // 4)
        self.assertIsNotNone(changed_box(opened, computed_shot, upper), "channel 2's new peaks are not drawn")
        self.assertRedrawn(opened, computed_shot, panes)

    def test_automation_makes_a_channel_half_of_another_and_the_document_keeps_it(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-arithmetic-"))
        self.addCleanup(shutil.rmtree, folder, True)
        original = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), original)
        kymar, document = self.open(original)
        kymar.move(1900, 1000)
        opened, panes = self.shown_rows(kymar, "opened")

        before = self.export(document, folder / "before.txt")
        self.assertFalse(all(math.isclose(r[1], r[0] * 0.5, abs_tol=1e-3) for r in before))

        reply = self.call(document, "SetArithChanCalc", 1, "Ch1*0.5", "V", 3, 10.0, -10.0, 0)
        self.assertEqual(reply, {"ok": None}, "the module's settings class is not there")
        self.assertHalfOfTheFirst(self.export(document, folder / "computed.txt"))
        kymar.settle(1.0)
        redrawn, _ = self.shown_rows(kymar, "redrawn")
        self.assertRedrawn(opened, redrawn, panes)

        saved = folder / "computed.kelkym"
        self.assertEqual(self.call(document, "SaveAs", str(saved), False, 0, timeout=60), {"ok": None})
        kymar.shot("computed")
        self.assertEqual(kymar.boxes(), [], "setting the calculation left a box on the screen")
        self.call("/Application", "Quit", False)
        kymar.stop()

        kymar, document = self.open(saved)
        self.assertHalfOfTheFirst(self.export(document, folder / "reopened.txt"))
        kymar.shot("reopened")


    def assertComputedInProcess(self, expression, shot):
        """The expression set on channel 2 gives in the program what it gives in process."""
        folder = Path(tempfile.mkdtemp(prefix="kymar-arithmetic-"))
        self.addCleanup(shutil.rmtree, folder, True)
        original = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), original)
        kymar, document = self.open(original)

        before = self.export(document, folder / "before.txt")
        seconds_per_tick = interval(folder / "before.txt")
        reply = self.call(document, "SetArithChanCalc", 1, expression, "V", 3, 10.0, -10.0, 0)
        self.assertEqual(reply, {"ok": None}, "the module's settings class is not there")
        computed = self.export(document, folder / f"{shot}.txt")
        self.assertEqual(len(computed), len(before))
        expected = in_process(build_tree(), expression, [row[0] for row in before], seconds_per_tick)
        self.assertEqual(len(expected), len(computed))
        # The export writes three decimals: the same computation over the rounded inputs differs
        # by less than their rounding through the filter's gain and the output's own rounding.
        worst = max(abs(row[1] - value) for row, value in zip(computed, expected))
        self.assertLess(worst, 0.0025, f"the program's {expression} is not the in-process one")
        # The computed channel is not the source: it moved by several steps of the export.
        changed = max(abs(row[1] - row[0]) for row in computed)
        self.assertGreater(changed, 0.005, f"{expression} changed too little to tell")
        self.assertLess(worst, changed / 4, f"the program's {expression} is nearer its source than the in-process one")
        kymar.shot(shot)
        self.call("/Application", "Quit", False)
        kymar.stop()

    def test_a_lowpass_channel_equals_the_expression_computed_in_process(self):
        self.assertComputedInProcess("Lowpass(Ch1,20)", "lowpass")

    def test_a_smoothed_channel_equals_the_expression_computed_in_process(self):
        self.assertComputedInProcess("Smooth(Ch1,5)", "smooth")

    def test_a_shifted_channel_equals_the_expression_computed_in_process(self):
        self.assertComputedInProcess("Shift(Ch1,0.25)", "shift")

    def test_the_period_of_the_peaks_equals_the_expression_computed_in_process(self):
        """The cyclic period of channel 1's pulses: no value before the first peak and after the
        last, the pulse period in between."""
        expression = "EvInterp(EventPeriod(peakcyc(Ch1,0.5)))"
        folder = Path(tempfile.mkdtemp(prefix="kymar-arithmetic-"))
        self.addCleanup(shutil.rmtree, folder, True)
        original = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), original)
        kymar, document = self.open(original)
        before = self.export(document, folder / "before.txt")
        seconds_per_tick = interval(folder / "before.txt")
        reply = self.call(document, "SetArithChanCalc", 1, expression, "s", 3, 2.0, 0.0, 0)
        self.assertEqual(reply, {"ok": None}, "the module's settings class is not there")
        computed = all_rows(folder / "period.txt", self.export(document, folder / "period.txt"))
        self.assertEqual(len(computed), len(before))
        expected = in_process(build_tree(), expression, [row[0] for row in before], seconds_per_tick)
        self.assertEqual(len(expected), len(computed))
        periods = [value for value in expected if not math.isnan(value)]
        self.assertGreater(len(periods), len(expected) // 2, "the pulses gave no periods in process")
        for row, value in zip(computed, expected):
            if math.isnan(value):
                self.assertTrue(math.isnan(row[1]), f"the program gives {row[1]} where the expression gives no value")
            else:
                self.assertTrue(math.isclose(row[1], value, abs_tol=0.0015), f"{row[1]} in the program, {value} in process")
        kymar.shot("period")
        self.call("/Application", "Quit", False)
        kymar.stop()


if __name__ == "__main__":
    unittest.main()
