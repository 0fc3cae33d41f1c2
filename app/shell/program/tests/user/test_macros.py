"""Macros kept with the document: the Macro menu's Start Recording, a one-second selection, Edit
Cut and Stop Recording, whose dialog names the macro "Trim" and gives it a hot key, put "Trim" on
the Macro menu; the cut is taken back, the saved file keeps the macro, and after the file is opened
again choosing "Trim", or pressing its hot key, cuts the same second again. Another recording
takes "Trim" from that file through the Macro menu's Import Macros, and plays it."""

import shutil
import tempfile
import unittest
from pathlib import Path

from kymaruser import Scenario, changed_box, data_panes, menu_rows, menu_titles

SERVICE = "com.kelvane.Kymar"
MENU_BAR_Y = 27
EDIT, MACRO = 1, 4  # places on the menu bar
CUT = 2
START_STOP, MACRO_COMMANDS, IMPORT, DELETE = 0, 1, 2, 3


class Macros(Scenario):
    def open_demo(self):
        self.session_bus()
        folder = Path(tempfile.mkdtemp(prefix="kymar-macros-"))
        self.addCleanup(shutil.rmtree, folder, True)
        self.file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), self.file)
        kymar = self.start("/analysis", str(self.file))
        return kymar, self.document()

    def document(self):
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        return str(self.call("/Application", "ActiveDocument"))

    def call(self, path, member, *args):
        reply = self.bus.call(SERVICE, path, member, *args)
        self.assertIn("ok", reply, f"{member}: {reply}")
        return reply["ok"]

    def away(self, kymar):
        kymar.key("Escape", settle=0.2)
        kymar.key("Escape", settle=0.2)
        kymar.move(1900, 1000)
        kymar.settle(0.5)

    def open_menu(self, kymar, place, name):
        """Opens a menu of the menu bar: its rows (top, bottom, enabled) and its box."""
        self.away(kymar)
        before = kymar.shot("before-" + name)
        title = self.titles[place]
        kymar.click((title[0] + title[1]) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot(name)
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        self.assertIsNotNone(box, f"the menu {place} did not open")
        return menu_rows(shown, box), box

    def choose(self, kymar, place, row_index, name, settle=1.5):
        rows, box = self.open_menu(kymar, place, "menu-" + name)
        row = rows[row_index]
        self.assertTrue(row[2], f"{name}: the item is greyed")
        kymar.click(box[0] + 40, (row[0] + row[1]) // 2, settle=settle)
        return rows

    def quit_and_start_again(self, kymar, *args):
        """Alt+F4; the question whether the cut data stays on the clipboard is answered. The
        program starts again on the arguments given, or as it started before."""
        kymar.xdotool("windowactivate", "--sync", kymar.window)
        kymar.key("alt+F4", settle=1.5)
        for _ in range(20):
            if kymar.process.poll() is not None:
                break
            if kymar.boxes():
                kymar.shot("quit-question")
                kymar.key("Return", settle=1.0)
            kymar.settle(0.5)
        kymar.process.wait(20)
        kymar.log.close()
        kymar.log = open(kymar.root / "kymar.log", "ab")
        if args:
            kymar.args = list(args)
        kymar.start()

    def length(self, document):
        return self.call(document, "GetRecordLength", 0)

    def test_a_recorded_macro_is_kept_in_the_file_and_plays_from_its_menu_entry_and_hot_key(self):
        kymar, document = self.open_demo()
        kymar.focus()
        self.titles = menu_titles(kymar.shot("start"))
        rows, _ = self.open_menu(kymar, MACRO, "macro-menu")
        self.assertEqual(len(rows), 4, "the Macro menu has other entries than expected")
        self.assertTrue(rows[START_STOP][2], "Start Recording is greyed")
        self.assertTrue(rows[DELETE][2], "Delete Macro... is greyed")
        self.away(kymar)
        self.assertEqual(self.length(document), 10000)

        # Record: about a second dragged in the first channel (the window shows some 1000 pixels
        # a second), then Edit > Cut. The drag stays inside the pane: the document window is
        # as wide as the frame was when it opened, and a drag past the edge scrolls on.
        self.choose(kymar, MACRO, START_STOP, "start-recording")
        self.away(kymar)
        panes = data_panes(kymar.shot("opened"))
        self.assertTrue(panes, "no data pane on the screen")
        left, top, right, bottom = panes[0]
        end = min(left + 1100, right - 50)
        kymar.drag((left + 100, (top + bottom) // 2), (end, (top + bottom) // 2 + 20))
        selected = (self.call(document, "SelectionStartOffset"), self.call(document, "SelectionEndOffset"))
        second = selected[1] - selected[0]
        self.assertTrue(500 < second < 2000, f"the drag selected {selected}")
        self.choose(kymar, EDIT, CUT, "cut")
        self.assertEqual(self.length(document), 10000 - second, "Cut did not take the second out")

        # Stop Recording asks for the macro's name and hot key.
        self.choose(kymar, MACRO, START_STOP, "stop-recording", settle=2.0)
        names = kymar.window_names()
        self.assertIn("New Macro", names, f"no new-macro dialog: {names}")
        kymar.shot("new-macro")
        # The macro holds the selection and the cut.
        kymar.type("Trim")
        kymar.key("Tab")
        kymar.key("F9")
        kymar.shot("named")
        kymar.key("Return", settle=1.5)
        self.assertNotIn("New Macro", kymar.window_names(), "the dialog did not close")

        rows, _ = self.open_menu(kymar, MACRO, "macro-menu-with-trim")
        self.assertEqual(len(rows), 5, "Trim is not on the Macro menu")
        self.assertTrue(rows[-1][2], "Trim is greyed")
        self.away(kymar)

        # The cut is taken back: the file keeps only the macro.
        kymar.key("ctrl+z", settle=1.0)
        self.assertEqual(self.length(document), 10000, "Undo did not give the second back")
        self.assertFalse(self.call(document, "Saved"), "the new macro left the file unchanged")

        # Saved, closed and opened again: Trim is still there and cuts the same second again.
        kymar.key("ctrl+s", settle=2.0)
        self.assertTrue(self.call(document, "Saved"), "the file was not saved")
        self.quit_and_start_again(kymar)
        document = self.document()
        kymar.focus()
        self.assertEqual(self.length(document), 10000)
        rows = self.choose(kymar, MACRO, 4, "play-trim", settle=2.5)
        self.assertEqual(len(rows), 5, "Trim was not kept in the file")
        self.away(kymar)
        self.assertEqual(self.length(document), 10000 - second, "choosing Trim did not cut the second")
        kymar.key("ctrl+z", settle=1.0)
        self.assertEqual(self.length(document), 10000)

        # Its hot key plays it too.
        kymar.key("F9", settle=2.5)
        self.assertEqual(self.length(document), 10000 - second, "the hot key did not play Trim")
        self.assertEqual(kymar.boxes(), [], "a box waits on the screen")

        # Another copy of the recording has no macros until it imports the saved file's: its
        # dialog opens in the recordings' folder, where the file is chosen by its name.
        kymar.key("ctrl+z", settle=1.0)
        kymar.key("ctrl+s", settle=2.0)
        self.assertTrue(self.call(document, "Saved"), "the file was not saved")
        other = self.file.parent / "other.kelkym"
        shutil.copy(self.recording("demo"), other)
        self.quit_and_start_again(kymar, "/analysis", str(other))
        document = self.document()
        kymar.focus()
        rows, _ = self.open_menu(kymar, MACRO, "other-macro-menu")
        self.assertEqual(len(rows), 4, "the other recording has macros of its own")
        self.choose(kymar, MACRO, IMPORT, "import-macros", settle=2.0)
        self.assertIn("Import Macros", kymar.window_names(), "Import Macros showed no dialog")
        kymar.shot("import-dialog")
        kymar.key("ctrl+a")
        kymar.type(self.file.name, settle=1.5)
        kymar.key("Return", settle=2.0)
        self.assertNotIn("Import Macros", kymar.window_names(), "the import dialog did not take the file")
        self.assertEqual(kymar.boxes(), [], "the import asked or reported something")
        self.assertEqual(self.length(document), 10000, "importing macros changed the data")
        self.assertFalse(self.call(document, "Saved"), "the imported macro left the file unchanged")
        rows = self.choose(kymar, MACRO, 4, "play-imported-trim", settle=2.5)
        self.assertEqual(len(rows), 5, "Trim was not imported")
        self.away(kymar)
        self.assertEqual(self.length(document), 10000 - second, "the imported Trim did not cut the second")
        self.assertTrue(kymar.running())

    def test_a_wait_step_recorded_through_its_dialog_makes_the_macro_wait(self):
        kymar, document = self.open_demo()
        kymar.focus()
        self.titles = menu_titles(kymar.shot("start"))
        self.choose(kymar, MACRO, START_STOP, "start-recording")
        self.away(kymar)

        # Macro > Macro Commands > Wait... by the keys, while the macro records.
        self.open_menu(kymar, MACRO, "macro-menu-recording")
        kymar.key("Down", "Down", settle=0.4)
        kymar.key("Right", settle=0.8)
        kymar.shot("macro-commands")
        kymar.key("Return", settle=1.5)
        waits = [w for w in kymar.boxes() if kymar.window_name(w) == "Wait Step"]
        self.assertEqual(len(waits), 1, f"no wait dialog: {kymar.window_names()}")
        dialog = waits[0]
        kymar.xdotool("windowactivate", "--sync", dialog)
        kymar.settle(0.5)
        _, _, width, height = kymar.geometry(dialog)
        # The seconds field and OK, in the dialog's units (240 by 96).
        kymar.xdotool("mousemove", "--window", dialog, 111 * width // 240, 33 * height // 96)
        kymar.xdotool("click", 1)
        kymar.key("End", "shift+Home", settle=0.2)
        kymar.type("3", settle=0.3)
        kymar.shot("wait-typed")
        kymar.xdotool("mousemove", "--window", dialog, 208 * width // 240, 14 * height // 96)
        kymar.xdotool("click", 1)
        kymar.settle(1.0)
        self.assertNotIn(dialog, kymar.boxes(), "OK did not close the wait dialog")

        self.choose(kymar, MACRO, START_STOP, "stop-recording", settle=2.0)
        self.assertIn("New Macro", kymar.window_names())
        kymar.type("Pause")
        kymar.key("Tab")
        kymar.key("F8")
        kymar.key("Return", settle=1.5)
        self.assertNotIn("New Macro", kymar.window_names(), "the dialog did not close")

        # Played by its hot key, the macro waits its three seconds in its progress window.
        kymar.focus()
        kymar.key("F8", settle=1.5)
        kymar.shot("waiting")
        self.assertIn("Macro", kymar.window_names(), "no progress window while the macro waits")
        kymar.settle(4.0)
        self.assertNotIn("Macro", kymar.window_names(), "the macro still waits after its three seconds")
        self.assertTrue(kymar.running())


if __name__ == "__main__":
    unittest.main()
