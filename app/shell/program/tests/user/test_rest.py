"""With a recording open and nothing to do, the program rests: no processor time, no painting."""

import time
import unittest

from kymaruser import Scenario, changed_box

AWAY = (960, 1075)  # the status bar


class Rest(Scenario):
    def test_an_open_recording_left_alone_takes_no_processor_and_paints_nothing(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.move(*AWAY)
        kymar.settle(2)
        before = kymar.shot("at-rest")
        used = kymar.cpu_seconds()
        time.sleep(10)
        used = kymar.cpu_seconds() - used
        after = kymar.shot("after-ten-seconds")
        print(f"idle processor time over 10 s: {used:.2f} s ({used * 10:.1f} % of a core)")
        self.assertLess(used, 0.1, "more than 1 % of a core at rest")
        self.assertIsNone(changed_box(before, after), "the screen changed at rest")


if __name__ == "__main__":
    unittest.main()
