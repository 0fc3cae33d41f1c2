"""New windows: File > New shows a document of its own, with the empty channels its settings
give, drawn over whatever was on the screen before, never the previous document's traces."""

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


if __name__ == "__main__":
    unittest.main()
