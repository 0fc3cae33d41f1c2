"""Typing the selection exactly: Commands > Set Selection (Ctrl+J) opens the set-selection dialog
on the demo recording; a start of 1 s, a duration of 2 s and channel 1 typed in it with OK make
the document's selection, as automation reads it back. The dialog's duration lock is kept with
the document: checked, saved and opened again, a typed start moves the whole locked range."""

import shutil
import tempfile
import time
import unittest
from pathlib import Path

from kymaruser import Scenario, scroll_bar

SERVICE = "com.kelvane.Kymar"
CAPTION = "Set Selection Range - "
# The dialog's size in dialog units, and the centres of the places the scenario uses.
DIALOG_UNITS = (250, 150)
START_TIME = (141, 42)
DURATION_TIME = (141, 74)
LOCKED = (196, 74)
CHANNELS = (90, 108)
OK_BUTTON = (110, 136)


class SetSelection(Scenario):
    def open(self, path):
        if not getattr(self, "bus", None):
            self.session_bus()
        kymar = self.start("/analysis", str(path))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        return kymar, self.document()

    def document(self):
        reply = self.bus.call(SERVICE, "/Application", "ActiveDocument")
        self.assertIn("ok", reply, reply)
        return str(reply["ok"])

    def call(self, path, member, *args):
        reply = self.bus.call(SERVICE, path, member, *args)
        self.assertIn("ok", reply, f"{member}: {reply}")
        return reply["ok"]

    def selection(self, document):
        return tuple(int(self.call(document, member)) for member in
                     ("SelectionStartRecord", "SelectionStartOffset", "SelectionEndRecord", "SelectionEndOffset"))

    def open_dialog(self, kymar):
        kymar.focus()
        kymar.key("ctrl+j", settle=1.5)
        deadline = time.monotonic() + 15
        while True:
            dialogs = [w for w in kymar.boxes() if kymar.window_name(w).startswith(CAPTION)]
            if dialogs:
                break
            self.assertLess(time.monotonic(), deadline, f"no set-selection dialog: {kymar.window_names()}")
            time.sleep(0.3)
        self.assertEqual(len(dialogs), 1, kymar.window_names())
        dialog = dialogs[0]
        kymar.xdotool("windowactivate", "--sync", dialog)
        kymar.settle(0.5)
        return dialog

    def click_in(self, kymar, window, units):
        _, _, width, height = kymar.geometry(window)
        kymar.xdotool("mousemove", "--window", window, units[0] * width // DIALOG_UNITS[0],
                      units[1] * height // DIALOG_UNITS[1])
        kymar.xdotool("click", 1)
        kymar.settle(0.4)

    def type_into(self, kymar, dialog, units, text):
        """Types over a field's text and leaves the field with Tab."""
        self.click_in(kymar, dialog, units)
        # Ctrl+A is the program's Select All; the field's text is selected with the keys.
        kymar.key("End", "shift+Home", settle=0.2)
        kymar.type(text, settle=0.3)
        kymar.key("Tab", settle=0.6)

    def test_a_range_typed_past_the_window_scrolls_the_window_to_its_end(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-setselection-"))
        self.addCleanup(shutil.rmtree, folder, True)
        file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), file)
        kymar, document = self.open(file)
        kymar.focus()
        bar = scroll_bar(kymar.shot("before"))
        self.assertIsNotNone(bar, "no scroll bar under the recording window")
        self.assertEqual(len(bar["thumbs"]), 1, bar)
        low, high = bar["track"]
        self.assertLessEqual(bar["thumbs"][0][0] - low, 1, "the window did not open at the recording's start")

        # The demo recording lasts 10 s; the window shows less than 2 s of it.
        dialog = self.open_dialog(kymar)
        self.type_into(kymar, dialog, START_TIME, "7")
        self.type_into(kymar, dialog, DURATION_TIME, "2")
        kymar.settle(1.0)
        moved = scroll_bar(kymar.shot("typed"))
        self.assertIsNotNone(moved, "the scroll bar is hidden")
        self.assertEqual(len(moved["thumbs"]), 1, moved)
        left, right = moved["thumbs"][0]
        # The range ends at 9 s of the 10: the thumb's span holds that place of the track.
        nine = low + (high - low) * 9 // 10
        self.assertTrue(left <= nine <= right, f"the window does not show 9 s: {bar} -> {moved}")
        self.click_in(kymar, dialog, OK_BUTTON)
        kymar.settle(1.0)
        self.assertEqual(self.selection(document)[1::2], (7000, 9000))

    def test_a_typed_start_duration_and_channel_become_the_documents_selection(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-setselection-"))
        self.addCleanup(shutil.rmtree, folder, True)
        file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), file)
        kymar, document = self.open(file)

        dialog = self.open_dialog(kymar)
        kymar.shot("opened")
        # Opened without a selection it selects the first tick on every channel.
        self.assertEqual(self.selection(document), (0, 0, 0, 1))
        self.assertTrue(self.call(document, "IsChannelSelected", 1))

        self.type_into(kymar, dialog, START_TIME, "1")
        self.type_into(kymar, dialog, DURATION_TIME, "2")
        self.type_into(kymar, dialog, CHANNELS, "1")
        kymar.shot("typed")
        self.click_in(kymar, dialog, OK_BUTTON)
        kymar.settle(1.0)
        self.assertNotIn(dialog, kymar.boxes(), "OK did not close the dialog")
        self.assertEqual(self.selection(document), (0, 1000, 0, 3000))
        self.assertTrue(self.call(document, "IsChannelSelected", 0))
        self.assertFalse(self.call(document, "IsChannelSelected", 1))

        # The lock is a setting of the document: it makes the document unsaved and is saved.
        self.assertTrue(self.call(document, "Saved"))
        dialog = self.open_dialog(kymar)
        self.click_in(kymar, dialog, LOCKED)
        kymar.shot("locked")
        self.assertFalse(self.call(document, "Saved"), "the lock did not change the document")
        self.click_in(kymar, dialog, OK_BUTTON)
        self.call(document, "Save")
        self.assertTrue(self.call(document, "Saved"))

        # Opened again, the dialog is locked: a typed start takes the end with it.
        kymar.quit_and_start_again()
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus again")
        document = self.document()
        self.call(document, "SetSelectionRange", 0, 0, 0, 1000)
        self.call(document, "SelectChannel", 0, True)
        dialog = self.open_dialog(kymar)
        kymar.shot("reopened")
        self.type_into(kymar, dialog, START_TIME, "5")
        kymar.shot("locked-start")
        self.assertEqual(self.selection(document), (0, 5000, 0, 6000))
        self.assertTrue(kymar.running())


if __name__ == "__main__":
    unittest.main()
