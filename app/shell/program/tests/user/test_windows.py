"""New and arranged windows: File > New shows a document of its own, with the empty channels
its settings give, never the previous document's traces; Window > Tile lays the document
windows side by side over the whole client area and Cascade cascades them."""

import unittest

from kymaruser import Scenario, changed_box, count_colour, menu_rows, menu_titles

MENU_BAR_Y = 27
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class Windows(Scenario):
    def choose(self, kymar, menu, item, settle=2.0):
        titles = menu_titles(kymar.shot("titles"))
        kymar.move(1900, 1000)
        kymar.settle(0.3)
        before = kymar.shot("before-" + menu)
        left, right = titles[["File", "Edit", "Setup", "Commands", "Macro", "Window", "Help"].index(menu)]
        kymar.click((left + right) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot("menu-" + menu)
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        self.assertIsNotNone(box, f"the {menu} menu did not open")
        top, bottom, enabled = menu_rows(shown, box)[item]
        self.assertTrue(enabled)
        kymar.click(box[0] + 40, (top + bottom) // 2, settle=settle)

    @staticmethod
    def white_rows(image, x):
        """The white bands down one column of the screen: the channels' data panes."""
        bands, start = [], None
        for y in range(60, 1040):
            white = image.getpixel((x, y)) == WHITE
            if white and start is None:
                start = y
            elif not white and start is not None:
                if y - start > 20:
                    bands.append((start, y))
                start = None
        return bands

    def test_new_shows_its_own_empty_channels_not_the_last_documents_traces(self):
        kymar = self.start("/analysis", self.recording("demo"))
        opened = kymar.shot("demo")
        self.assertGreater(count_colour(opened, BLACK, (100, 120, 1300, 760)), 1000)
        self.choose(kymar, "File", 0)
        new = kymar.shot("new")
        # A white data pane for each channel the settings give (eight without a unit), and no
        # trace in any: the new recording holds none.
        panes = self.white_rows(new, 960)
        self.assertGreaterEqual(len(panes), 8, panes)
        inked = sum(count_colour(new, BLACK, (120, top + 3, 1760, bottom - 3)) for top, bottom in panes)
        self.assertLess(inked, 50, "the new window shows traces it does not hold")

    def test_new_without_a_document_open_has_channels_too(self):
        kymar = self.start("/analysis")
        self.choose(kymar, "File", 0)
        new = kymar.shot("new")
        self.assertGreaterEqual(len(self.white_rows(new, 960)), 8, self.white_rows(new, 960))

    def test_a_document_made_over_the_bus_shows_its_own_empty_channels(self):
        bus = self.session_bus()
        kymar = self.start("/analysis", self.recording("demo"))
        self.assertTrue(bus.wait_for("com.kelvane.Kymar"), "the program is not on the bus")
        before = kymar.shot("demo")
        reply = bus.call("com.kelvane.Kymar", "/Document", "CreateInstance")
        self.assertIn("ok", reply, reply)
        # The object makes its document on first use.
        self.assertIn("ok", bus.call("com.kelvane.Kymar", str(reply["ok"]), "Saved"))
        made = kymar.shot_once_changed("made", before, (0, 40, 1920, 1040))
        panes = self.white_rows(made, 960)
        self.assertGreaterEqual(len(panes), 8, panes)
        inked = sum(count_colour(made, BLACK, (120, top + 3, 1760, bottom - 3)) for top, bottom in panes)
        self.assertLess(inked, 50, "the document made over the bus shows traces it does not hold")


    @staticmethod
    def active_caption(pixel):
        r, g, b = pixel
        return b > 180 and b - r > 100

    @staticmethod
    def background(pixel):
        r, g, b = pixel
        return r == g == b and 150 <= r <= 170

    def test_tile_lays_the_windows_side_by_side_and_cascade_cascades_them(self):
        kymar = self.start("/analysis", self.recording("demo"), self.recording("one-hour"))
        kymar.settle(2)
        self.choose(kymar, "Window", 6)
        tiled = kymar.shot("tiled")
        # Two halves over the whole client area, each showing its own recording's traces and
        # none of the client's background.
        for left, right in ((80, 880), (1040, 1780)):
            self.assertGreater(count_colour(tiled, BLACK, (left, 150, right, 900)), 500, (left, right))
            grey = sum(1 for x in range(left, right, 8) for y in range(150, 900, 8) if self.background(tiled.getpixel((x, y))))
            self.assertLess(grey, 20, (left, right))
        # The captions lie in one row.
        self.assertTrue(any(self.active_caption(tiled.getpixel((x, 66))) for x in (300, 1500)))

        self.choose(kymar, "Window", 5)
        cascaded = kymar.shot("cascaded")
        front = next((y for y in range(40, 300) if self.active_caption(cascaded.getpixel((300, y)))), None)
        self.assertIsNotNone(front, "no active window")
        # The window behind shows above and to the left of the front one, not the background.
        behind = cascaded.getpixel((300, front - 12))
        self.assertFalse(self.background(behind) or self.active_caption(behind), behind)
        self.assertFalse(self.active_caption(cascaded.getpixel((8, front + 4))), "the front window is not offset")
        self.assertFalse(self.background(cascaded.getpixel((8, front + 200))), "no window behind the front one")

    def test_the_frame_comes_back_at_the_size_it_was_left(self):
        kymar = self.start("/analysis")
        # Out of its maximised state (the desktop's own button), then to a size of our own.
        kymar.click(1893, 9, settle=1.5)
        kymar.xdotool("windowsize", kymar.window, 1000, 700)
        kymar.xdotool("windowmove", kymar.window, 100, 80)
        kymar.settle(1)
        left = kymar.geometry()
        self.assertEqual(left[2:], (1000, 700), left)
        # Stored on each close and put back on each start, ten times over: no drift.
        for run in range(10):
            kymar.quit_and_start_again()
            kymar.settle(1)
            self.assertEqual(kymar.geometry(), left, f"start {run + 2}")
        kymar.shot("eleventh-start")


if __name__ == "__main__":
    unittest.main()
