"""What another program adds to a recording the user can take back: the Edit menu's Undo and Redo
are greyed while there is nothing to take back or do again, and a comment added over the session
bus goes with Undo and comes back with Redo. The Edit menu cuts a selection out of the recording,
Undo gives the same samples back, and Paste at End appends what was cut."""

import shutil
import tempfile
import unittest
from pathlib import Path

import test_copy
from kymaruser import Scenario, changed_box, data_panes, menu_rows, menu_titles

SERVICE = "com.kelvane.Kymar"
MENU_BAR_Y = 27
EDIT = 1  # the Edit menu's place on the menu bar
UNDO, REDO, CUT, PASTE, PASTE_AT_END, CLEAR = 0, 1, 2, 4, 5, 6
KYMAR_DATA = "application/x-kymar-format.KymarData"


class Editing(Scenario):
    def open_demo(self):
        self.session_bus()
        folder = Path(tempfile.mkdtemp(prefix="kymar-editing-"))
        self.addCleanup(shutil.rmtree, folder, True)
        file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), file)
        kymar = self.start("/analysis", str(file))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        reply = self.bus.call(SERVICE, "/Application", "ActiveDocument")
        self.assertIn("ok", reply, reply)
        return kymar, str(reply["ok"])

    def call(self, path, member, *args):
        reply = self.bus.call(SERVICE, path, member, *args)
        self.assertIn("ok", reply, f"{member}: {reply}")
        return reply["ok"]

    def away(self, kymar):
        kymar.key("Escape", settle=0.2)
        kymar.key("Escape", settle=0.2)
        kymar.move(1900, 1000)
        kymar.settle(0.5)

    def edit_menu(self, kymar, name):
        """Opens the Edit menu: its rows (top, bottom, enabled) and its box."""
        self.away(kymar)
        before = kymar.shot("before-" + name)
        title = self.titles[EDIT]
        kymar.click((title[0] + title[1]) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot(name)
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        self.assertIsNotNone(box, "the Edit menu did not open")
        return menu_rows(shown, box), box

    def enabled(self, kymar, name, items=(UNDO, REDO)):
        rows, _ = self.edit_menu(kymar, name)
        self.away(kymar)
        return tuple(rows[i][2] for i in items)

    def choose(self, kymar, row_index, name):
        rows, box = self.edit_menu(kymar, "menu-" + name)
        row = rows[row_index]
        kymar.click(box[0] + 40, (row[0] + row[1]) // 2, settle=1.5)
        self.away(kymar)
        return kymar.shot(name)

    def test_a_comment_goes_with_undo_and_comes_back_with_redo(self):
        kymar, document = self.open_demo()
        kymar.focus()
        self.titles = menu_titles(kymar.shot("start"))
        self.assertEqual(self.enabled(kymar, "nothing-done"), (False, False),
                         "Undo or Redo is enabled with nothing to take back")
        self.away(kymar)
        plain = kymar.shot("plain")
        panes = data_panes(plain)
        self.assertTrue(panes, "no data pane on the screen")
        # The traces with their comment marks; the parameter column beside them is redrawn
        # with the data and is not looked at.
        area = (panes[0][0], panes[0][1], panes[0][2], panes[-1][3])

        # A comment at the start of a selection in the first channel, where the window shows it.
        self.call(document, "SetSelectionRange", 0, 100, 0, 200)
        self.call(document, "SelectChannel", 0, True)
        self.call(document, "AddCommentAtSelection", "Drug A, 5 mg", -1)
        self.assertFalse(self.call(document, "Saved"), "the comment did not change the document")
        self.call(document, "ResetSelection")
        self.away(kymar)
        commented = kymar.shot("commented")
        self.assertIsNotNone(changed_box(plain, commented, area), "the comment does not show")
        self.assertEqual(self.enabled(kymar, "after-the-comment"), (True, False))

        undone = self.choose(kymar, UNDO, "undone")
        self.assertIsNone(changed_box(plain, undone, area), "Undo left the comment on the screen")
        self.assertEqual(self.enabled(kymar, "after-undo"), (False, True))

        redone = self.choose(kymar, REDO, "redone")
        self.assertIsNone(changed_box(commented, redone, area), "Redo did not bring the comment back")
        self.assertEqual(self.enabled(kymar, "after-redo"), (True, False))
        self.assertEqual(kymar.boxes(), [], "a box waits on the screen")
        self.assertTrue(kymar.running())

    def test_cut_goes_with_undo_and_paste_at_end_appends_it(self):
        kymar, document = self.open_demo()
        self.kymar = kymar
        kymar.focus()
        self.titles = menu_titles(kymar.shot("start"))
        self.assertEqual(self.call(document, "GetRecordLength", 0), 10000)
        self.assertEqual(self.enabled(kymar, "nothing-selected", (CUT, CLEAR)), (False, False),
                         "Cut or Clear is enabled with nothing selected")

        # One second of both channels, cut from the Edit menu: the record is a second shorter and
        # the clipboard holds the recording data.
        self.call(document, "SetSelectionRange", 0, 3000, 0, 4000)
        self.call(document, "SelectChannel", 0, True)
        self.call(document, "SelectChannel", 1, True)
        self.assertEqual(self.enabled(kymar, "selected", (CUT, CLEAR)), (True, True))
        self.choose(kymar, CUT, "cut")
        self.assertEqual(self.call(document, "GetRecordLength", 0), 9000, "Cut did not take the second out")
        self.assertIn(KYMAR_DATA, kymar.clipboard_targets())
        self.assertFalse(self.call(document, "Saved"), "the cut did not change the document")

        self.choose(kymar, UNDO, "cut-undone")
        self.assertEqual(self.call(document, "GetRecordLength", 0), 10000, "Undo did not give the second back")
        self.assertEqual(self.call(document, "NumberOfRecords"), 1)

        # Paste at End appends the second that was cut, as a record of its own.
        self.assertEqual(self.enabled(kymar, "paste-offered", (PASTE_AT_END,)), (True,))
        self.choose(kymar, PASTE_AT_END, "pasted-at-end")
        self.assertEqual(self.call(document, "NumberOfRecords"), 2, "Paste at End added no record")
        self.assertEqual(self.call(document, "GetRecordLength", 1), 1000)
        self.choose(kymar, UNDO, "paste-undone")
        self.assertEqual(self.call(document, "NumberOfRecords"), 1)

        # The samples are the file's again: every value of both channels, copied as text.
        self.call(document, "SetSelectionRange", 0, 0, 0, 10000)
        self.call(document, "SelectChannel", 0, True)
        self.call(document, "SelectChannel", 1, True)
        kymar.key("ctrl+c", settle=1.0)
        rows = test_copy.Copy.rows(self, test_copy.Copy.paste(self, "UTF8_STRING"))
        self.assertEqual(len(rows), 10000)
        for t, first, second in rows[::37]:
            self.assertAlmostEqual(first, test_copy.demo_volts(test_copy.pulse, t), delta=0.0015, msg=f"Pulse at {t} s")
            self.assertAlmostEqual(second, test_copy.demo_volts(test_copy.breathing, t), delta=0.0015,
                                   msg=f"Breathing at {t} s")
        self.assertEqual(kymar.boxes(), [], "a box waits on the screen")
        self.assertTrue(kymar.running())


if __name__ == "__main__":
    unittest.main()
