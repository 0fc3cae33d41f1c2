"""Another program of the user drives Kymar over the session bus: every call answers, none waits
on the screen, and none answers success for work that was not done."""

import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from kymaruser import Scenario

SERVICE = "com.kelvane.Kymar"
HRESULT_ERROR = SERVICE + ".Error.HResult"


class Automation(Scenario):
    def open_demo(self):
        """The program on a saved copy of the demo recording, and the document's bus object."""
        self.session_bus()
        folder = Path(tempfile.mkdtemp(prefix="kymar-automation-"))
        self.addCleanup(shutil.rmtree, folder, True)
        self.file = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), self.file)
        kymar = self.start("/analysis", str(self.file))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        reply = self.call("/Application", "ActiveDocument")
        self.assertIn("ok", reply, reply)
        return kymar, str(reply["ok"])

    def call(self, path, member, *args, timeout=10):
        return self.bus.call(SERVICE, path, member, *args, timeout=timeout)

    def saved(self, document):
        return bool(self.call(document, "Saved")["ok"])

    def assertAnswersWhy(self, reply, what):
        """An error reply with the HRESULT and words of its own, not only the code's name."""
        self.assertEqual(reply.get("error"), HRESULT_ERROR, f"{what}: {reply}")
        code, _, words = reply["message"].partition(": ")
        self.assertRegex(code, r"^0x8[0-9A-F]{7}$", f"{what}: {reply}")
        self.assertNotIn(words, ("Unspecified error", "Error", "Not implemented", ""), f"{what} says no why: {reply}")

    def test_quit_with_every_document_saved_ends_without_asking(self):
        kymar, document = self.open_demo()
        self.assertTrue(self.saved(document))
        self.assertEqual(self.call("/Application", "Quit", False), {"ok": None})
        for _ in range(100):
            if not kymar.running():
                break
            time.sleep(0.1)
        else:
            kymar.shot("still-running")
            self.fail(f"Quit(false) did not end the program; on the screen: {kymar.box_text(2)}")
        self.assertEqual(kymar.process.returncode, 0)

    def test_a_failing_call_answers_its_error_and_opens_no_box(self):
        kymar, document = self.open_demo()
        target = "/nonexistent-folder-of-kymar/copy.kelkym"
        reply = self.call(document, "SaveAs", target, False, 0)
        kymar.shot("save-as-to-a-missing-folder")
        self.assertAnswersWhy(reply, "SaveAs to a missing folder")
        self.assertIn(target, reply["message"], "the reply names the file")
        self.assertEqual(kymar.boxes(), [], "a box waits on the screen")
        self.assertTrue(self.saved(document), "the failed save changed the document")
        self.assertFalse(Path(target).exists())

    def test_work_not_done_never_answers_success(self):
        kymar, document = self.open_demo()
        # Each call either does its work, which the next calls see, or says why it cannot.
        reply = self.call(document, "AppendComment", "Drug A, 5 mg", -1)
        if "ok" in reply:
            self.assertFalse(self.saved(document), "a comment was answered but the document did not change")
        else:
            self.assertAnswersWhy(reply, "AppendComment")
            self.assertTrue(self.saved(document), "a refused comment changed the document")

        reply = self.call(document, "SetSelectionRange", 0, 25, 0, 40)
        if "ok" in reply:
            self.assertEqual(self.call(document, "SelectionStartOffset"), {"ok": 25})
            self.assertEqual(self.call(document, "SelectionEndOffset"), {"ok": 40})
        else:
            self.assertAnswersWhy(reply, "SetSelectionRange")
            for member, args in (("SelectionStartOffset", ()), ("SelectChannel", (0, True)),
                                 ("IsChannelSelected", (0,)), ("ResetSelection", ())):
                self.assertAnswersWhy(self.call(document, member, *args), member)

        # Without a recording unit nothing samples; the rest belongs to parts still to come.
        for member, args in (("StartSampling", (1.0, False)), ("StopSampling", ()), ("Print", (True,)),
                             ("PlayMacro", ("A macro",)), ("AddToDataPad", ()),
                             ("AddCommentAtSelection", ("here", -1)), ("GetDataPadCurrentValue", (1,))):
            reply = self.call(document, member, *args)
            if "error" in reply:
                self.assertAnswersWhy(reply, member)
            elif member in ("StartSampling", "StopSampling"):
                self.fail(f"{member} answered success without a unit: {reply}")
        kymar.shot("after-the-calls")
        self.assertEqual(kymar.boxes(), [], "a call left a box on the screen")
        self.assertTrue(kymar.running())

    def test_quit_under_an_open_dialog_answers_an_error_and_changes_nothing(self):
        kymar, document = self.open_demo()
        kymar.focus()
        kymar.key("ctrl+o", settle=1.5)
        dialogs = kymar.boxes()
        self.assertTrue(dialogs, "File > Open showed no dialog")
        kymar.shot("open-dialog")
        for discard in (False, True):
            reply = self.call("/Application", "Quit", discard)
            self.assertAnswersWhy(reply, f"Quit({discard}) under a dialog")
            self.assertTrue(reply["message"].startswith("0x80010001"), reply)
        time.sleep(1)
        self.assertTrue(kymar.running(), "Quit ended the program under the dialog")
        self.assertEqual(kymar.boxes(), dialogs, "the dialog did not stay as it was")
        kymar.shot("dialog-still-open")
        kymar.key("Escape", settle=1)
        self.assertEqual(kymar.boxes(), [])
        self.assertEqual(self.call("/Application", "Quit", True), {"ok": None})
        for _ in range(100):
            if not kymar.running():
                break
            time.sleep(0.1)
        self.assertFalse(kymar.running(), "Quit after the dialog closed did not end the program")

    def test_failures_answer_their_real_cause(self):
        kymar, document = self.open_demo()
        folder = self.file.parent / "a folder.kelkym"
        folder.mkdir()
        pipe = self.file.parent / "a pipe.kelkym"
        os.mkfifo(pipe)
        reply = self.call(document, "SaveAs", str(folder), False, 0)
        self.assertAnswersWhy(reply, "SaveAs over a folder")
        self.assertIn("folder", reply["message"])
        self.assertTrue(folder.is_dir())
        for target in (folder, pipe, Path("/dev/zero")):
            reply = self.call(document, "AppendFile", str(target))
            self.assertIn("error", reply, f"AppendFile of {target} answered {reply}")
        for member, args in (("GetRecordLength", (-1,)), ("GetRecordLength", (99,)), ("GetRecordSecsPerTick", (-1,)),
                             ("GetRecordStartDate", (-1, False))):
            reply = self.call(document, member, *args)
            self.assertTrue(reply.get("message", "").startswith("0x80070057"), f"{member}{args}: {reply}")
        self.assertEqual(kymar.boxes(), [], "a call left a box on the screen")
        self.assertTrue(kymar.running())

    def test_quit_under_an_open_message_box_answers_an_error_and_changes_nothing(self):
        self.session_bus()
        folder = Path(tempfile.mkdtemp(prefix="kymar-automation-"))
        self.addCleanup(shutil.rmtree, folder, True)
        good = folder / "demo.kelkym"
        shutil.copy(self.recording("demo"), good)
        damaged = folder / "damaged.kelkym"
        damaged.write_bytes(good.read_bytes()[:2000])
        # The damaged file's refusal stays on the screen while the bus is served.
        kymar = self.start("/analysis", str(good), str(damaged))
        self.assertTrue(self.bus.wait_for(SERVICE), "the program is not on the bus")
        text = kymar.box_text()
        self.assertIn("damaged.kelkym", text)
        boxes = kymar.boxes()
        kymar.shot("refusal-box")
        for discard in (False, True):
            reply = self.call("/Application", "Quit", discard)
            self.assertAnswersWhy(reply, f"Quit({discard}) under a message box")
        time.sleep(1)
        self.assertTrue(kymar.running(), "Quit ended the program under the message box")
        self.assertEqual(kymar.boxes(), boxes, "the message box did not stay as it was")
        kymar.focus()
        kymar.key("Return", settle=1)
        self.assertEqual(self.call("/Application", "Quit", True), {"ok": None})
        for _ in range(100):
            if not kymar.running():
                break
            time.sleep(0.1)
        self.assertFalse(kymar.running(), "Quit after the box closed did not end the program")
        self.assertNotIn("free()", kymar.output())


if __name__ == "__main__":
    unittest.main()
