"""Opening a file that is not a readable recording tells the user which file and why, in whole
words, and the program goes on."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kymaruser import Kymar, Scenario

SERVICE = "com.kelvane.Kymar"


class BadFiles(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = Path(tempfile.mkdtemp(prefix="kymar-files-"))
        self.addCleanup(shutil.rmtree, self.folder, True)

    def opened(self, path, shot):
        """The text of the box the program shows on opening path; the box is closed after."""
        kymar = self.start("/analysis", str(path))
        text = kymar.box_text(15)
        kymar.shot(shot)
        self.assertIsNotNone(text, f"no message for {path}")
        self.assertNotRegex(text, r"%\d", "a placeholder is left unfilled")
        self.assertIn(str(path), text, "the message does not name the file")
        kymar.key("Return", settle=1)
        self.assertTrue(kymar.running(), "the program ended on a bad file")
        return text

    def test_each_bad_file_is_named_with_its_cause(self):
        demo = Path(self.recording("demo")).read_bytes()
        cut = 5000
        cases = [
            ("empty", b"", r"empty"),
            ("not-kymar", b"Channel 1\tChannel 2\n0.1\t0.2\n", r"not a Kymar file"),
            ("cut-short", demo[:cut], r"cut short: it holds 5,000 bytes, but its contents say it has at least ([\d,]+) bytes"),
        ]
        for name, content, cause in cases:
            with self.subTest(name):
                path = self.folder / f"{name}.kelkym"
                path.write_bytes(content)
                text = self.opened(path, name)
                found = re.search(cause, text)
                self.assertTrue(found, f"{name}: the cause is not told: {text}")
                if found.groups():
                    self.assertGreater(int(found.group(1).replace(",", "")), cut)
                    self.assertLessEqual(int(found.group(1).replace(",", "")), len(demo))
                self.kymar.stop()

    def test_a_folder_is_named_as_a_folder(self):
        path = self.folder / "recordings.kelkym"
        path.mkdir()
        text = self.opened(path, "folder")
        self.assertIn("is a folder, not a file", text)

    def test_a_pipe_is_refused_at_once_and_the_program_stays_responsive(self):
        path = self.folder / "live.kelkym"
        os.mkfifo(path)
        text = self.opened(path, "pipe")
        self.assertIn("not a file but a device or a pipe", text)

    def test_a_recording_whose_map_was_lost_is_refused_never_opened_empty(self):
        demo = Path(self.recording("demo")).read_bytes()
        name = "Map".encode("utf-16-le") + b"\0\0"
        at = demo.find(name)
        self.assertGreaterEqual(at, 0, "the demo recording has no \"Map\" entry")
        # One flipped byte in the entry's name.
        damaged = demo[:at + 2] + b"b" + demo[at + 3:]
        path = self.folder / "lost map.kelkym"
        path.write_bytes(damaged)
        text = self.opened(path, "lost-map")
        self.assertIn('"Map" stream) is missing', " ".join(text.split()))
        self.assertEqual(path.read_bytes(), damaged, "the file was changed")
        self.assertFalse([n for n in self.kymar.window_names() if "lost map" in n], "a window shows the file")



class Runs(Scenario):
    """What one run leaves to the next, and a second start that cannot reach the first."""

    def setUp(self):
        super().setUp()
        self.folder = Path(tempfile.mkdtemp(prefix="kymar-runs-"))
        self.addCleanup(shutil.rmtree, self.folder, True)

    def temporary_files(self):
        return sorted(p.name for p in self.folder.iterdir() if p.name.upper().endswith(".TMP"))

    def test_the_next_start_removes_what_a_save_killed_half_way_left(self):
        source = self.folder / "long.kelkym"
        shutil.copy(self.recording("one-hour"), source)
        target = self.folder / "saved over.kelkym"
        target.write_bytes(b"the user's older file")
        self.session_bus()
        kymar = self.start("/analysis", str(source))
        self.assertTrue(self.bus.wait_for(SERVICE))
        document = self.bus.call(SERVICE, "/Application", "ActiveDocument")["ok"]
        # The save goes on in the program after this caller stops waiting.
        self.bus.call(SERVICE, document, "SaveAs", str(target), False, 0, timeout=0.2)
        deadline = time.monotonic() + 60
        while not self.temporary_files() and time.monotonic() < deadline:
            time.sleep(0.005)
        left = self.temporary_files()
        self.assertTrue(left, "the save made no temporary file")
        kymar.process.kill()
        kymar.process.wait(10)
        self.assertTrue(self.temporary_files(), "the kill came after the save")
        self.assertEqual(target.read_bytes(), b"the user's older file", "the killed save changed the target")
        kymar.start()
        kymar.settle(2)
        self.assertEqual(self.temporary_files(), [], "the next start left the killed run's temporary files")
        self.assertEqual(target.read_bytes(), b"the user's older file")

    def test_under_a_file_size_limit_it_starts_and_a_save_past_the_limit_fails_with_why(self):
        limit = 4 << 20
        self.session_bus()
        self.kymar = Kymar(self.desktop, "Runs.file-size-limit", ["/analysis", self.recording("one-hour")])
        self.addCleanup(self.kymar.stop)
        self.kymar.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.kymar.prefix = ["prlimit", f"--fsize={limit}"]
        kymar = self.kymar.start()
        self.assertTrue(self.bus.wait_for(SERVICE))
        document = self.bus.call(SERVICE, "/Application", "ActiveDocument")["ok"]
        target = self.folder / "too big.kelkym"
        reply = self.bus.call(SERVICE, document, "SaveAs", str(target), False, 0, timeout=120)
        self.assertIn("error", reply, "a save past the file-size limit answered success")
        self.assertNotRegex(reply.get("message", ""), r"^0x[0-9A-Fa-f]{8}: Error$")
        self.assertTrue(kymar.running(), f"the program ended: {kymar.output()}")
        self.assertFalse(target.exists(), "the failed save left a file")
        self.assertEqual(self.temporary_files(), [])
        self.assertIn("could not be written", reply["message"])
        self.assertIn("size exceeds the limit", reply["message"])

    CLIENT = """
import sys
import dbus
bus = dbus.bus.BusConnection(sys.argv[1])
made = bus.get_object("com.kelvane.Kymar", "/Document").get_dbus_method("CreateInstance")()
document = bus.get_object("com.kelvane.Kymar", made)
document.get_dbus_method("Saved")()
"""

    def client(self):
        """Another program that makes a document over the bus and leaves."""
        subprocess.run(["/usr/bin/python3", "-c", self.CLIENT, self.bus.address], check=True, timeout=30)

    def active_record_length(self):
        document = self.bus.call(SERVICE, "/Application", "ActiveDocument").get("ok")
        return self.bus.call(SERVICE, document, "GetRecordLength", 0).get("ok") if document else None

    def test_documents_of_programs_that_left_close_so_that_the_user_can_still_open_files(self):
        self.session_bus()
        kymar = self.start("/analysis")
        self.assertTrue(self.bus.wait_for(SERVICE))
        # More programs than documents could pile up invisibly, each making one and leaving.
        for _ in range(10):
            self.client()
        kymar.settle(1)
        self.assertEqual(kymar.boxes(), [], "a document of a program that left asked something")
        # The user can still open a recording: a later start hands it to the running program.
        handed = self.folder / "handed over.kelkym"
        shutil.copy(self.recording("demo"), handed)
        result = subprocess.run([str(kymar.build / "dist" / "kymar"), str(handed)], env=kymar.env, timeout=30,
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        deadline = time.monotonic() + 20
        while not self.active_record_length() and time.monotonic() < deadline:
            time.sleep(0.3)
        self.assertGreater(self.active_record_length() or 0, 0, f"the handed file did not open: {kymar.boxes()}")
        self.assertTrue(kymar.running())

    def test_a_start_that_cannot_reach_the_running_one_says_so_and_leaves_no_file(self):
        first = self.start("/analysis")
        second = Kymar(self.desktop, "Runs.second-start", ["/analysis"])
        self.addCleanup(second.stop)
        # The same user, the same folders, but the running one's hand-off socket out of reach.
        second.env = dict(first.env, XDG_RUNTIME_DIR=second.env["XDG_RUNTIME_DIR"])
        shared = [first.root / name for name in ("home", "cache", "tmp", "data", "config")]

        def files():
            return {p for folder in shared for p in folder.rglob("*") if p.is_file() and "boot" not in p.name.lower()}

        before = files()
        second.process = subprocess.Popen([str(second.build / "dist" / "kymar"), "/analysis"], env=second.env,
                                          stdout=second.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        text = second.box_text(30)
        self.assertIsNotNone(text, f"the second start said nothing: {second.output()}")
        flat = " ".join(text.split())
        self.assertIn("cannot reach it", flat)
        self.assertNotIn("Unhandled", flat)
        self.assertNotRegex(flat, r"0x[0-9A-Fa-f]{8}")
        second.key("Return", settle=1)
        self.assertEqual(second.process.wait(20), 3, second.output())
        self.assertEqual(sorted(map(str, files() - before)), [], "the second start left files")
        self.assertTrue(first.running(), "the running Kymar ended")


if __name__ == "__main__":
    unittest.main()
