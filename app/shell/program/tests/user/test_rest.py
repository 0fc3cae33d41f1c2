"""With a recording open and nothing to do, the program rests: no processor time, no painting."""

import time
import unittest

from kymaruser import Scenario, changed_box, scroll_bar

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


    def test_the_hover_read_out_shows_at_once_leaves_nothing_behind_and_follows_a_zoom(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.move(*AWAY)
        kymar.settle(1)
        before = kymar.shot("before-hover")
        bar = scroll_bar(before)
        low, high = bar["track"]
        data = (low, 100, high, bar["top"] - 30)
        # The pointer jumps in, as a tablet or a quick hand does: one move, and the read-out shows.
        spots = [low + (high - low) * n // 7 for n in range(1, 7)]
        for n, x in enumerate(spots):
            kymar.move(x, 300 + 40 * n)
            kymar.settle(0.7)
            shown = kymar.shot(f"hover-{n}")
            self.assertIsNotNone(changed_box(before, shown, (x - 6, 100, x + 7, bar["top"] - 30)),
                                 f"no read-out marks under the pointer at {x}")
        kymar.move(*AWAY)
        kymar.settle(1)
        self.assertIsNone(changed_box(before, kymar.shot("after-hover"), data), "the read-out left marks or gaps")

        # A zoom under a pointer that stays put: the marks and values follow at once, as a
        # fresh hover at the same place shows them.
        x = spots[2]
        kymar.move(x, 400)
        kymar.settle(0.7)
        kymar.xdotool("keydown", "ctrl")
        kymar.xdotool("click", 5)
        kymar.xdotool("keyup", "ctrl")
        kymar.settle(1.5)
        zoomed = kymar.shot("zoomed-under-pointer")
        kymar.move(*AWAY)
        kymar.settle(1)
        kymar.move(x, 400)
        kymar.settle(1)
        fresh = kymar.shot("zoomed-fresh-hover")
        self.assertIsNone(changed_box(zoomed, fresh), "the read-out waited for the pointer to move")


if __name__ == "__main__":
    unittest.main()
