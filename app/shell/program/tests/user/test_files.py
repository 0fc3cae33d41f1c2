"""Opening a file that is not a readable recording tells the user which file and why, in whole
words, and the program goes on."""

import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from kymaruser import Scenario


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


if __name__ == "__main__":
    unittest.main()
