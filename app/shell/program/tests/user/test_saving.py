"""Saving never aborts: a recording whose blocks hold more samples than a data file's piece
either saves or fails with a message that says why, and the old file stays as it was."""

import hashlib
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from kymaruser import Scenario, build_tree

SERVICE = "com.kelvane.Kymar"


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


class Saving(Scenario):
    def setUp(self):
        super().setUp()
        self.folder = Path(tempfile.mkdtemp(prefix="kymar-saving-"))
        self.addCleanup(shutil.rmtree, self.folder, True)

    def write_recording(self, path, seconds, channels, segment_ticks):
        """The build's recording writer, saving with the documents' own file code."""
        tool = build_tree() / "tools" / "kymar_demo_recording"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(self.folder), TMPDIR=str(self.folder),
                   XDG_RUNTIME_DIR=str(self.folder))
        return subprocess.run([str(tool), str(path), str(build_tree() / "dist"), str(seconds), str(channels),
                               str(segment_ticks)], env=env, capture_output=True, timeout=120)

    def test_blocks_larger_than_a_piece_fail_with_a_message_and_keep_the_old_file(self):
        for samples in (16383, 20000, 32768, 40000):
            with self.subTest(samples=samples):
                target = self.folder / f"blocks-{samples}.kelkym"
                shutil.copy(self.recording("demo"), target)
                before = digest(target)
                result = self.write_recording(target, 60, 2, samples)
                said = result.stderr.decode(errors="replace")
                self.assertNotEqual(result.returncode, -signal.SIGABRT, f"the save aborted: {said}")
                self.assertGreaterEqual(result.returncode, 0, f"the save ended by a signal: {said}")
                if result.returncode == 0:
                    self.assertNotEqual(digest(target), before)
                    continue
                self.assertIn(f"holds {samples} samples in one piece", said)
                self.assertIn("at most 16000 samples per piece", said)
                self.assertEqual(digest(target), before, "the failed save changed the old file")

    def test_blocks_of_a_whole_piece_save_and_open(self):
        target = self.folder / "blocks-16000.kelkym"
        result = self.write_recording(target, 60, 2, 16000)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.session_bus()
        kymar = self.start("/analysis", str(target))
        self.assertTrue(self.bus.wait_for(SERVICE))
        document = self.bus.call(SERVICE, "/Application", "ActiveDocument")["ok"]
        self.assertEqual(self.bus.call(SERVICE, document, "NumberOfChannels"), {"ok": 2})
        self.assertEqual(self.bus.call(SERVICE, document, "GetRecordLength", 0), {"ok": 60000})
        # And the program saves it again, over the bus, without a box.
        copy = self.folder / "copy.kelkym"
        self.assertEqual(self.bus.call(SERVICE, document, "SaveAs", str(copy), False, 0, timeout=60), {"ok": None})
        kymar.shot("saved-copy")
        self.assertEqual(kymar.boxes(), [])
        self.assertGreater(copy.stat().st_size, 60000 * 2 * 2 // 4)


if __name__ == "__main__":
    unittest.main()
