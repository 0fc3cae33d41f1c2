"""The section's scroll bar and the Go to commands move the picture: traces and time axis at
once, and the thumb shows the visible share of the recording where the view stands."""

import unittest

from kymaruser import Scenario, best_shift, changed_box, scroll_bar

HOUR_TICKS = 3600 * 1000  # the one-hour recording: 1 kHz
COMPRESSIONS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000]
AWAY = (960, 1075)  # the status bar: no hover read-out


class Scrolling(Scenario):
    def open(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.move(*AWAY)
        kymar.settle(1)
        return kymar

    def look(self, kymar, name):
        kymar.move(*AWAY)
        kymar.settle(0.5)
        picture = kymar.shot(name)
        bar = scroll_bar(picture)
        self.assertIsNotNone(bar, f"{name}: no scroll bar seen")
        self.assertEqual(len(bar["thumbs"]), 1, f"{name}: the thumb is drawn as {bar['thumbs']}")
        return picture, bar

    @staticmethod
    def boxes(bar):
        left, right = bar["track"]
        return (left, 100, right, bar["top"] - 30), (left, bar["top"] - 28, right, bar["top"] - 2)

    def assertMoved(self, before, after, bar, what):
        data, axis = self.boxes(bar)
        self.assertIsNotNone(changed_box(before, after, data), f"{what}: the traces did not move")
        self.assertIsNotNone(changed_box(before, after, axis), f"{what}: the time axis did not move")

    def test_arrows_track_and_thumb_move_traces_and_axis_and_the_wheel_goes_on_from_there(self):
        kymar = self.open()
        start, bar = self.look(kymar, "start")
        y = bar["y"]
        kymar.click(bar["right_arrow"], y)
        arrow, _ = self.look(kymar, "right-arrow")
        self.assertMoved(start, arrow, bar, "right arrow")
        kymar.click(bar["left_arrow"], y)
        back, _ = self.look(kymar, "left-arrow")
        data, axis = self.boxes(bar)
        self.assertIsNone(changed_box(start, back, data), "the left arrow goes back to the start")

        low, high = bar["track"]
        kymar.click((low + high) // 2, y)
        track, after_track = self.look(kymar, "track")
        self.assertMoved(back, track, bar, "a click in the track")

        thumb = after_track["thumbs"][0]
        grip = (thumb[0] + thumb[1]) // 2
        target = low + (high - low) // 2
        kymar.drag((grip, y), (target, y), steps=15)
        dragged, after_drag = self.look(kymar, "thumb-dragged")
        self.assertMoved(track, dragged, bar, "a thumb drag")
        moved = after_drag["thumbs"][0]
        self.assertLessEqual(abs((moved[0] + moved[1]) // 2 - target), 4, "the thumb stays where it was dropped")

        # One notch of the wheel scrolls on from where the drag left the view.
        kymar.wheel(low + (high - low) // 3, 300, -1)
        wheeled, after_wheel = self.look(kymar, "wheel-after-drag")
        self.assertLessEqual(abs(after_wheel["thumbs"][0][0] - moved[0]), 3, "the wheel went back to the old place")
        strip = (low + 210, 110, high - 210, 170)
        dx, share = best_shift(dragged, wheeled, strip, reach=200)
        self.assertGreater(share, 0.97, "the picture after the notch is not the dragged one moved on")
        self.assertGreater(dx, 0, "one notch down moves the view on to later data")
        self.assertLess(dx, 200)

    def test_the_thumb_is_the_visible_share_at_every_compression_and_stands_at_the_view(self):
        kymar = self.open()
        widths = []
        for compression in COMPRESSIONS:
            picture, bar = self.look(kymar, f"thumb-{compression}")
            low, high = bar["track"]
            track = high - low + 1
            left, right = bar["thumbs"][0]
            self.assertLessEqual(abs(left - low), 1, f"{compression}:1 opens at the start")
            length = right - left + 1
            if length > 60:
                # The share shown: the view's width in pixels over the recording's.
                widths.append(length / track * HOUR_TICKS / compression)
            else:
                self.assertLess(length / track, 0.05, f"{compression}:1 thumb of {length} pixels")
            kymar.key("ctrl+Right", settle=1)
            end, at_end = self.look(kymar, f"thumb-{compression}-end")
            self.assertMoved(picture, end, bar, f"Go to End at {compression}:1")
            self.assertLessEqual(abs(at_end["thumbs"][0][1] - high), 1, f"{compression}:1 at the end")
            self.assertLessEqual(abs((at_end["thumbs"][0][1] - at_end["thumbs"][0][0]) - (right - left)), 1)
            kymar.key("ctrl+Left", settle=1)
            if compression != COMPRESSIONS[-1]:
                kymar.wheel(low + (high - low) // 2, 300, -1, modifiers=("ctrl",), settle=1)
        self.assertGreaterEqual(len(widths), 3)
        # Every compression shows the same view width, a little wider than the track.
        for width in widths:
            self.assertAlmostEqual(width / widths[-1], 1, delta=0.02)
        self.assertGreater(widths[-1], track)
        self.assertLess(widths[-1], 1920)


class GoTo(Scenario):
    def test_go_to_start_and_end_of_data_from_the_menu_and_the_keys(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.move(*AWAY)
        kymar.settle(1)
        start = kymar.shot("start")
        bar = scroll_bar(start)
        low, high = bar["track"]
        data = (low, 100, high, bar["top"] - 30)
        commands = (165, 27)  # the Commands menu: Go to Start of Data, then Go to End of Data
        kymar.click(*commands, settle=1)
        kymar.click(210, 162, settle=1)
        kymar.move(*AWAY)
        end = kymar.shot("menu-end")
        self.assertIsNotNone(changed_box(start, end, data))
        self.assertLessEqual(abs(scroll_bar(end)["thumbs"][0][1] - high), 1)
        kymar.click(*commands, settle=1)
        kymar.click(210, 140, settle=1)
        kymar.move(*AWAY)
        kymar.settle(0.5)
        again = kymar.shot("menu-start")
        self.assertIsNone(changed_box(start, again, data))
        self.assertLessEqual(abs(scroll_bar(again)["thumbs"][0][0] - low), 1)

        kymar.key("ctrl+Right", settle=1)
        keyed = kymar.shot("ctrl-right")
        self.assertIsNone(changed_box(end, keyed, data), "Ctrl+Right shows the same end as the menu")
        kymar.key("ctrl+Left", settle=1)
        self.assertIsNone(changed_box(start, kymar.shot("ctrl-left"), data))


if __name__ == "__main__":
    unittest.main()
