"""The keyboard works from the moment a document opens: arrows scroll, the compression menu
answers its keys, Ctrl+A selects an edit's text."""

import unittest

from kymaruser import Scenario, changed_box, scroll_bar

AWAY = (960, 1075)  # the status bar


class Keyboard(Scenario):
    def open(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.move(*AWAY)
        kymar.settle(1)
        picture = kymar.shot("opened")
        bar = scroll_bar(picture)
        self.assertIsNotNone(bar)
        low, high = bar["track"]
        return kymar, picture, bar, (low, 100, high, bar["top"] - 30)

    def test_the_arrow_keys_scroll_as_soon_as_the_document_opens(self):
        kymar, opened, bar, data = self.open()
        kymar.key("Right", settle=1)
        right = kymar.shot("right")
        self.assertIsNotNone(changed_box(opened, right, data), "Right did not scroll")
        kymar.key("shift+Right", settle=1)
        page = kymar.shot("shift-right")
        self.assertIsNotNone(changed_box(right, page, data), "Shift+Right did not scroll")
        kymar.key("shift+Left", "Left", settle=1)
        back = kymar.shot("back")
        self.assertLessEqual(abs(scroll_bar(back)["thumbs"][0][0] - bar["track"][0]), 1, "Left and Shift+Left go back")
        axis = (data[0], bar["top"] - 28, data[2], bar["top"] - 2)
        self.assertIsNone(changed_box(opened, back, axis), "the time axis is back at the start")
        # The traces are back too, also where the last scroll's new strip meets the kept pixels.
        self.assertIsNone(changed_box(opened, back, data), "the traces are not drawn as at the start")

    def test_the_compression_menu_answers_arrows_home_end_and_return(self):
        kymar, opened, bar, data = self.open()
        # The compression menu's button sits right of the scroll bar, after the pause button.
        menu = (bar["right_arrow"] + 60, bar["y"])
        label = (bar["right_arrow"] + 30, bar["top"] - 2, bar["right_arrow"] + 95, bar["bottom"] + 2)

        def choose(name, *keys):
            kymar.click(*menu, settle=1)
            kymar.shot(name + "-menu")
            kymar.key(*keys, settle=0.3)
            kymar.key("Return", settle=1)
            kymar.move(*AWAY)
            kymar.settle(0.5)
            return kymar.shot(name)

        two = choose("down-down", "Down", "Down")
        self.assertIsNotNone(changed_box(opened, two, label), "Down, Down, Return chose no compression")
        most = choose("end", "End")
        self.assertIsNotNone(changed_box(two, most, label), "End, Return chose no compression")
        most = kymar.shot_once_changed("end", two, data)
        self.assertIsNotNone(changed_box(two, most, data), "the traces did not follow the compression")
        least = choose("home", "Home")
        self.assertIsNone(changed_box(opened, least, label), "Home, Return goes back to 1:1")

    def test_ctrl_a_selects_the_text_of_an_edit(self):
        kymar, opened, bar, data = self.open()
        kymar.click(20, 27, settle=1)  # File
        kymar.click(62, 162, settle=2)  # Save As...
        self.assertIn("Save As", kymar.window_names())
        dialog = kymar.shot("save-as")
        # Somewhere in the name field, which takes the click and leaves nothing selected.
        name = (960, 662)
        kymar.click(*name, settle=0.5)
        kymar.key("ctrl+a", settle=0.5)
        kymar.type("zz", settle=0.5)
        typed = kymar.shot("save-as-typed-over")
        field = (735, 650, 1100, 674)
        self.assertIsNotNone(changed_box(dialog, typed, field))
        # "zz" alone is left: the whole name was selected and typed over.
        pixels = typed.load()
        ink = [x for x in range(field[0], field[2]) for y in range(field[1], field[3]) if sum(pixels[x, y]) < 300]
        self.assertTrue(ink, "the name field shows nothing")
        self.assertLess(max(ink) - min(ink), 40, "more than the typed text is left in the name field")
        kymar.key("Escape", settle=1)

if __name__ == "__main__":
    unittest.main()
