"""Finding by a criterion: Commands > Find (Ctrl+F) opens the find dialog on the demo recording;
the move category's "Move forward" with 2 seconds typed in its own field and Find move the cursor
of channel 1 two seconds on, as automation reads it back; opened again, the dialog shows the kept
request and Find moves two seconds more; Tab from the criterion list reaches the criterion's field,
and three seconds typed there move three more."""

import shutil
import tempfile
import time
import unittest
from pathlib import Path

from kymaruser import Scenario

SERVICE = "com.kelvane.Kymar"
CAPTION = "Find"
# The dialog's size in dialog units, and the centres of the places the scenario uses.
DIALOG_UNITS = (330, 214)
CRITERION_FIRST_ROW = (172, 40)
SECONDS_FIELD = (99, 117)
FIND_BUTTON = (185, 205)


class Find(Scenario):
    def call(self, path, member, *args):
        reply = self.bus.call(SERVICE, path, member, *args)
        self.assertIn("ok", reply, f"{member}: {reply}")
        return reply["ok"]

    def selection(self, document):
        return tuple(int(self.call(document, member)) for member in
                     ("SelectionStartRecord", "SelectionStartOffset", "SelectionEndRecord", "SelectionEndOffset"))

    def open_dialog(self, kymar):
        kymar.focus()
        kymar.key("ctrl+f", settle=1.5)
        deadline = time.monotonic() + 15
        while True:
            dialogs = [w for w in kymar.boxes() if kymar.window_name(w) == CAPTION]
            if dialogs:
                break
            self.assertLess(time.monotonic(), deadline, f"no find dialog: {kymar.window_names()}")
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

    def test_move_forward_found_through_the_dialog_then_find_next(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-find-"))
        self.addCleanup(shutil.rmtree, folder, True)
        file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), file)
        self.session_bus()
        kymar = self.start("/analysis", str(file))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        document = str(self.call("/Application", "ActiveDocument"))
        self.call(document, "SetSelectionRange", 0, 500, 0, 500)
        self.call(document, "SelectChannel", 1, True)

        dialog = self.open_dialog(kymar)
        kymar.shot("opened")
        # The move category is shown; its last criterion is Move backward, the one above it
        # Move forward.
        self.click_in(kymar, dialog, CRITERION_FIRST_ROW)
        kymar.key("End", "Up", settle=0.6)
        kymar.shot("move-forward")
        self.click_in(kymar, dialog, SECONDS_FIELD)
        kymar.key("End", "shift+Home", settle=0.2)
        kymar.type("2", settle=0.3)
        kymar.shot("typed")
        self.click_in(kymar, dialog, FIND_BUTTON)
        kymar.settle(1.0)
        self.assertNotIn(dialog, kymar.boxes(), "Find did not close the dialog")
        self.assertEqual(self.selection(document), (0, 2500, 0, 2500))
        self.assertTrue(self.call(document, "IsChannelSelected", 1))

        kymar.focus()
        kymar.key("ctrl+f", settle=1.5)
        dialogs = [w for w in kymar.boxes() if kymar.window_name(w) == CAPTION]
        self.assertEqual(len(dialogs), 1, kymar.window_names())
        kymar.shot("reopened")
        # Opened again it shows the kept request: Find at once moves two seconds more.
        kymar.xdotool("windowactivate", "--sync", dialogs[0])
        kymar.settle(0.5)
        self.click_in(kymar, dialogs[0], FIND_BUTTON)
        kymar.settle(1.0)
        self.assertEqual(self.selection(document), (0, 4500, 0, 4500))

        # Tab goes from the criterion list to the criterion's own field.
        dialog = self.open_dialog(kymar)
        self.click_in(kymar, dialog, CRITERION_FIRST_ROW)
        kymar.key("End", "Up", settle=0.6)
        kymar.key("Tab", settle=0.4)
        kymar.key("End", "shift+Home", settle=0.2)
        kymar.type("3", settle=0.3)
        kymar.shot("tabbed")
        self.click_in(kymar, dialog, FIND_BUTTON)
        kymar.settle(1.0)
        self.assertEqual(self.selection(document), (0, 7500, 0, 7500))
        self.assertTrue(kymar.running())


if __name__ == "__main__":
    unittest.main()
