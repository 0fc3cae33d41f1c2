"""Selecting in the recording window: a drag selects its channel over the time dragged and shows it."""

import time
import unittest

from kymaruser import Scenario, changed_box, count_colour, data_panes


def inner(pane, margin=4):
    return (pane[0] + margin, pane[1] + margin, pane[2] - margin, pane[3] - margin)


def dark_share(picture, box):
    black = count_colour(picture, (0, 0, 0), box)
    return black / max(1, (box[2] - box[0]) * (box[3] - box[1]))


class Selecting(Scenario):
    def setUp(self):
        super().setUp()
        self.kymar = self.start("/analysis", self.recording("demo"))
        self.opened = self.kymar.shot("opened")
        self.panes = data_panes(self.opened)
        self.assertGreaterEqual(len(self.panes), 2, f"two channel panes expected, found {self.panes}")

    def test_a_drag_shows_the_band_it_travelled(self):
        kymar = self.kymar
        left, top, right, bottom = self.panes[0]
        start = (left + 300, top + 80)
        end = (left + 800, top + 200)
        kymar.drag(start, end)
        picture = kymar.shot("drag")
        box = changed_box(self.opened, picture, inner(self.panes[0]))
        self.assertIsNotNone(box, "the drag shows no highlight")
        for got, wanted in zip(box, (start[0], start[1], end[0], end[1])):
            self.assertLessEqual(abs(got - wanted), 4, f"highlight {box} for a drag {start} to {end}")
        self.assertGreater(dark_share(picture, box), 0.8, "the band is not inverted")

    def test_a_level_drag_shows_one_or_two_rows(self):
        kymar = self.kymar
        left, top, right, bottom = self.panes[1]
        y = (top + bottom) // 2 - 40
        kymar.drag((left + 200, y), (left + 700, y))
        picture = kymar.shot("level-drag")
        box = changed_box(self.opened, picture, inner(self.panes[1]))
        self.assertIsNotNone(box, "a level drag shows no highlight")
        self.assertLessEqual(abs(box[0] - (left + 200)), 4)
        self.assertLessEqual(abs(box[2] - (left + 700)), 4)
        self.assertIn(box[3] - box[1], (1, 2), f"highlight {box} for a level drag at row {y}")
        # Nothing else changed: the other channel shows no selection.
        self.assertIsNone(changed_box(self.opened, picture, inner(self.panes[0])))

    def test_alt_takes_the_channels_whole_displayed_range(self):
        kymar = self.kymar
        left, top, right, bottom = self.panes[0]
        # Alt goes down after the press: the window manager keeps Alt-presses for itself.
        kymar.move(left + 300, top + 150)
        kymar.xdotool("mousedown", 1)
        for i in range(1, 8):
            kymar.move(left + 300 + 60 * i, top + 150 + 2 * i)
            time.sleep(0.03)
        kymar.xdotool("keydown", "alt")
        kymar.move(left + 800, top + 170)
        time.sleep(0.2)
        kymar.xdotool("mouseup", 1)
        kymar.xdotool("keyup", "alt")
        kymar.settle(0.5)
        kymar.key("Escape")
        picture = kymar.shot("alt-drag")
        box = changed_box(self.opened, picture, inner(self.panes[0], 2))
        self.assertIsNotNone(box, "an Alt drag shows no highlight")
        self.assertLessEqual(box[1] - top, 6, f"highlight {box} in pane {self.panes[0]}")
        self.assertLessEqual(bottom - box[3], 6, f"highlight {box} in pane {self.panes[0]}")

    def test_select_all_shows_the_whole_recording_selected(self):
        kymar = self.kymar
        left, top, right, bottom = self.panes[0]
        kymar.drag((left + 300, top + 80), (left + 500, top + 120))
        kymar.key("ctrl+a")
        picture = kymar.shot("select-all")
        for pane in self.panes:
            self.assertGreater(dark_share(picture, inner(pane, 6)), 0.8, f"pane {pane} is not shown selected")


if __name__ == "__main__":
    unittest.main()
