"""The program starts on a recording and shows it."""

import unittest

from kymaruser import Scenario


class Start(Scenario):
    def test_opens_the_recording_in_its_window(self):
        kymar = self.start("/analysis", self.recording("demo"))
        picture = kymar.shot("opened")
        self.assertTrue(kymar.running())
        self.assertIn("Kymar", kymar.window_names())
        # Traces are drawn in black over white panes.
        self.assertGreater(sum(1 for p in picture.getdata() if p == (0, 0, 0)), 1000)


if __name__ == "__main__":
    unittest.main()
