"""Copy Kymar Data puts the selection on the X clipboard, where other programs read it."""

import math
import subprocess
import threading
import time
import unittest

from kymaruser import Scenario, data_panes

COUNTS_PER_VOLT = 3200.0  # the demo's channels: 32000 counts either side of zero are 10 V


def pulse(t):
    phase = math.fmod(t * 1.2, 1.0)
    return math.exp(-((phase - 0.3) / 0.03) ** 2) - 0.15 * math.exp(-((phase - 0.6) / 0.08) ** 2)


def breathing(t):
    return 0.6 * math.sin(2.0 * math.pi * 0.25 * t)


def demo_volts(shape, t):
    return round(shape(t) * 12000.0) / COUNTS_PER_VOLT


class Copy(Scenario):
    def paste(self, target):
        """What another program pastes; the program asks its text options first, and OK takes them."""
        kymar = self.kymar
        result = {}

        def read():
            result["data"] = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=kymar.env,
                                            capture_output=True, timeout=60).stdout

        reader = threading.Thread(target=read)
        reader.start()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and reader.is_alive():
            if "Converting recording data to text" in kymar.window_names():
                kymar.shot("text-options")
                kymar.key("Return")
                break
            time.sleep(0.3)
        reader.join(40)
        return result.get("data", b"").decode("utf-8", errors="replace")

    def rows(self, text):
        rows = []
        for line in text.splitlines():
            fields = line.split("\t")
            try:
                rows.append([float(f) for f in fields])
            except ValueError:
                continue
        return rows

    def test_copy_of_a_drag_lists_its_formats_and_pastes_its_values(self):
        kymar = self.start("/analysis", self.recording("demo"))
        panes = data_panes(kymar.shot("opened"))
        left, top, right, bottom = panes[0]
        kymar.drag((left + 300, top + 60), (left + 700, bottom - 60))
        kymar.key("ctrl+c")
        kymar.shot("copied")
        targets = kymar.clipboard_targets()
        for wanted in ("application/x-kymar-format.KymarData", "UTF8_STRING", "text/plain;charset=utf-8",
                       "text/plain", "image/png"):
            self.assertIn(wanted, targets)
        text = self.paste("text/plain;charset=utf-8")
        self.assertIn("ChannelTitle=\tPulse", text)
        self.assertNotIn("Breathing", text)
        rows = self.rows(text)
        # The time column starts at the selection; 400 pixels at 1:1 are 400 ms of 1 kHz samples.
        self.assertLessEqual(abs(len(rows) - 400), 8, f"{len(rows)} rows pasted")
        self.assertTrue(all(len(r) == 2 for r in rows))

    def test_copy_of_everything_pastes_the_recordings_values(self):
        kymar = self.start("/analysis", self.recording("demo"))
        panes = data_panes(kymar.shot("opened"))
        left, top, right, bottom = panes[0]
        kymar.click(left + 300, top + 60)
        kymar.key("ctrl+a")
        # The Edit menu offers the copy while there is a selection.
        kymar.click(56, 27)
        kymar.shot("edit-menu")
        kymar.key("Escape")
        kymar.key("ctrl+c")
        text = self.paste("UTF8_STRING")
        rows = self.rows(text)
        self.assertEqual(len(rows), 10000, text[:400])
        for t, first, second in rows[::97]:
            self.assertAlmostEqual(first, demo_volts(pulse, t), delta=0.0015, msg=f"Pulse at {t} s")
            self.assertAlmostEqual(second, demo_volts(breathing, t), delta=0.0015, msg=f"Breathing at {t} s")


if __name__ == "__main__":
    unittest.main()
