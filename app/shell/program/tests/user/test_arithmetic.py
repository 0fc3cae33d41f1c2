"""An arithmetic channel in the running program: the program loads the Arithmetic module from its
run tree, automation makes a channel computed from an expression, the computed samples are what
the expression says, and the document keeps the calculation when it is saved and opened again."""

import math
import shutil
import tempfile
import unittest
from pathlib import Path

from kymaruser import Scenario

SERVICE = "com.kelvane.Kymar"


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
        for row in found:
            first, second = row[0], row[1]
            self.assertTrue(math.isclose(second, first * 0.5, rel_tol=1e-3, abs_tol=1e-3), row)

    def test_automation_makes_a_channel_half_of_another_and_the_document_keeps_it(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-arithmetic-"))
        self.addCleanup(shutil.rmtree, folder, True)
        original = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), original)
        kymar, document = self.open(original)

        before = self.export(document, folder / "before.txt")
        self.assertFalse(all(math.isclose(r[1], r[0] * 0.5, abs_tol=1e-3) for r in before))

        reply = self.call(document, "SetArithChanCalc", 1, "Ch1*0.5", "V", 3, 10.0, -10.0, 0)
        self.assertEqual(reply, {"ok": None}, "the module's settings class is not there")
        self.assertHalfOfTheFirst(self.export(document, folder / "computed.txt"))

        saved = folder / "computed.kelkym"
        self.assertEqual(self.call(document, "SaveAs", str(saved), False, 0, timeout=60), {"ok": None})
        kymar.shot("computed")
        self.assertEqual(kymar.boxes(), [], "setting the calculation left a box on the screen")
        self.call("/Application", "Quit", False)
        kymar.stop()

        kymar, document = self.open(saved)
        self.assertHalfOfTheFirst(self.export(document, folder / "reopened.txt"))
        kymar.shot("reopened")


if __name__ == "__main__":
    unittest.main()
